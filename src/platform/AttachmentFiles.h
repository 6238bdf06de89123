#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessik::AttachmentFiles {

// Attachment files live in one flat folder and are named by bare file names.
// Names come from this device, from peers and from stored rows, so every name
// is checked before it touches the file system. Thread-safe.

// True for a bare file name: not empty, not absolute, no "/" or "\",
// not "." or "..", no ".." inside it, no NUL.
bool isSafeName(const QString& name);

// The name when it is safe, otherwise none. Use it wherever a name is taken
// from a payload, a snapshot or a database row.
std::optional<QString> safeName(const std::optional<QString>& name);

// The whole content of the named file in `folder`, or none when the name is
// unsafe, the file cannot be read, or the file (after resolving symbolic
// links) lies outside `folder` or is not a regular file.
std::optional<QByteArray> read(const QString& folder, const QString& name);

// The path of the named file in `folder` when it can be read there: a safe
// name of a regular file that (after resolving symbolic links) lies inside
// `folder`. None otherwise.
std::optional<QString> readablePath(const QString& folder, const QString& name);

// What create() does when the name it was given is already held.
enum class IfTaken {
    FreshName,  // draw a fresh upper-case UUID stem with the same suffix, and again
    Reuse,      // the name is derived from the bytes themselves: take a regular file of
                // their size as it is, otherwise a fresh name
};

// Creates a new file `stem + suffix` in `folder` holding `bytes`, readable
// and writable by the owner only. An existing file is never replaced nor
// written to: the bytes go to a file only this call has opened (O_EXCL) and
// are linked under the final name with renameat2(RENAME_NOREPLACE), so the
// name appears complete or not at all. Returns the name the file got (a fresh
// one when the wanted name was held, see IfTaken), or none when the name is
// unsafe or the write fails; a failure leaves nothing behind.
std::optional<QString> create(const QString& folder, const QString& stem, const QString& suffix,
                              const QByteArray& bytes, IfTaken ifTaken = IfTaken::FreshName);

// A fresh upper-case UUID, the stem of every name this device chooses.
QString freshStem();

// Removes the named files from `folder`; unsafe names and missing files are
// skipped.
void remove(const QString& folder, const QStringList& names);

} // namespace tessik::AttachmentFiles
