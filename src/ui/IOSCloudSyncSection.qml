import QtQuick
import QtQuick.Layouts
import Tessik.Ui

// Cloud sync of the favourites: the switch, the status line with "立即同步",
// the account (server address, user name, password, "登录", or the signed-in
// user with "退出登录") and the note.
FormSection {
    id: section
    required property WindowController appState
    readonly property var cloudSync: appState.favoriteCloudSync
    readonly property var account: appState.cloudAccount
    readonly property bool isSignedIn: account !== null && account.isSignedIn
    readonly property bool isBusy: account !== null && account.isBusy
    title: "云端收藏同步"

    FormToggle {
        showsSeparator: false
        text: "通过云端同步收藏"
        checked: section.appState.favoriteCloudSyncEnabled
        onToggled: (value) => section.appState.setFavoriteCloudSyncEnabled(value)
    }
    FormRow {
        FactText {
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: section.cloudSync !== null ? section.cloudSync.statusText : ""
            color: section.cloudSync !== null && section.cloudSync.isAvailable ? Theme.systemGreen : Theme.secondaryLabel
        }
        FormButton {
            visible: section.appState.favoriteCloudSyncEnabled
            text: "立即同步"
            onClicked: section.cloudSync.syncNow()
        }
    }
    // Signed in: who, and signing out.
    FormRow {
        visible: section.isSignedIn
        FormLabel {
            Layout.fillWidth: true
            text: section.account !== null ? section.account.userName : ""
        }
        FactText {
            Layout.maximumWidth: 260
            elide: Text.ElideMiddle
            text: section.account !== null ? section.account.serverUrl : ""
        }
    }
    FormRow {
        visible: section.isSignedIn
        FormButton {
            destructive: true
            text: "退出登录"
            onClicked: section.account.signOut()
        }
    }
    // Signed out: the sign-in form.
    FormRow {
        visible: !section.isSignedIn
        FormTextField {
            id: serverField
            placeholderText: "服务器地址"
            text: section.account !== null ? section.account.serverUrl : ""
            inputMethodHints: Qt.ImhUrlCharactersOnly
        }
    }
    FormRow {
        visible: !section.isSignedIn
        FormTextField {
            id: userField
            placeholderText: "用户名"
            text: section.account !== null ? section.account.userName : ""
        }
    }
    FormRow {
        visible: !section.isSignedIn
        FormTextField {
            id: passwordField
            placeholderText: "密码"
            echoMode: TextInput.Password
            onAccepted: signInButton.clicked()
        }
    }
    FormRow {
        visible: !section.isSignedIn
        FormButton {
            id: signInButton
            text: "登录"
            enabled: !section.isBusy && section.account !== null && serverField.text.trim() !== ""
                     && userField.text.trim() !== "" && passwordField.text !== ""
            onClicked: {
                section.account.signIn(serverField.text.trim(), userField.text.trim(), passwordField.text)
                passwordField.text = ""
            }
        }
        Item { Layout.fillWidth: true }
        FactText {
            visible: text !== ""
            Layout.maximumWidth: 280
            elide: Text.ElideRight
            color: section.isBusy ? Theme.secondaryLabel : Theme.systemRed
            text: section.isBusy ? "正在登录…" : (section.account !== null ? section.account.errorText : "")
        }
    }
    FormRow {
        FactText {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "收藏与桌面版共用云端文件夹，需登录同一账户。"
        }
    }
}
