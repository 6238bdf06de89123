// Takes the X11 CLIPBOARD and never answers a request for its content, as a
// hung program would. With --retake it takes the clipboard again every
// 200 ms. Prints "ready" once it owns the clipboard; runs until killed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char* argv[]) {
    const bool retake = argc > 1 && std::strcmp(argv[1], "--retake") == 0;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fputs("x11_silent_owner: no X11 display\n", stderr);
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_intern_atom_reply_t* clipboard =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
    if (!clipboard) {
        return 1;
    }
    xcb_set_selection_owner(connection, window, clipboard->atom, XCB_CURRENT_TIME);
    xcb_flush(connection);
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        // Requests arrive and are dropped unanswered.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            std::free(event);
        }
        if (xcb_connection_has_error(connection)) {
            return 0;
        }
        usleep(200 * 1000);
        if (retake) {
            xcb_set_selection_owner(connection, window, clipboard->atom, XCB_CURRENT_TIME);
            xcb_flush(connection);
        }
    }
}
