/* tray_module.h - the narrow C interface between the program and its tray module
 * (libtavos-tray.so, loaded at run time). Plain C on purpose: the program and the module share no
 * C++ types, and a module of another build is turned away by its interface number. */
#ifndef TAVOS_APP_TRAY_MODULE_H
#define TAVOS_APP_TRAY_MODULE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAVOS_TRAY_INTERFACE 1
#define TAVOS_TRAY_MODULE_NAME "libtavos-tray.so"
#define TAVOS_TRAY_ENTRY_NAME "tavos_tray_entry"

/* What the program lends the module. Every call, both ways, happens on the program's main thread. */
struct tavos_tray_host {
  int x11;       /* the X server of DISPLAY accepted a connection just now */
  int wayland;   /* the compositor of WAYLAND_DISPLAY accepted a connection just now */
  int stop_fd;   /* becomes readable once a stop has been asked for */
  void* context; /* passed back to the calls below */
  /* The status of the stop asked for (0 to 255), or -1 while none has been. */
  int (*take_stop)(void* context);
  /* Asks for the end of the process with `status`; the stop comes back through stop_fd. */
  void (*request_stop)(void* context, int status);
  /* Opens the dictionary's start page in the browser. */
  void (*open_start_page)(void* context);
  /* The connection to the display broke: never returns. The program serves on without the icon
   * until a stop is asked for, then ends the process with the stop's status. */
  void (*display_lost)(void* context);
};

struct tavos_tray; /* the module's own state */

/* tavos_tray_run's result when no icon could be shown. */
#define TAVOS_TRAY_NO_TRAY (-1)

struct tavos_tray_module {
  int interface_version; /* TAVOS_TRAY_INTERFACE */
  /* Connects to the display and readies the event loop, without an icon yet. Called before the
   * program starts any other thread; `host` must outlive the tray. Null when the display or the
   * toolkit cannot be used, with a reason of a few words in `why` (NUL-terminated, cut to
   * `why_size`). */
  struct tavos_tray* (*open)(const struct tavos_tray_host* host, char* why, size_t why_size);
  /* Waits a few seconds at most for a tray on the desktop, shows the icon and runs the event loop
   * until a stop is asked for; then removes the icon and returns the stop's status. A stop asked
   * for during the wait ends it the same way. TAVOS_TRAY_NO_TRAY, with `why`, when no tray came. */
  int (*run)(struct tavos_tray* tray, char* why, size_t why_size);
  /* Closes the connection to the display and frees the tray. */
  void (*close)(struct tavos_tray* tray);
};

/* The module's one exported symbol. */
typedef const struct tavos_tray_module* (*tavos_tray_entry_fn)(void);
const struct tavos_tray_module* tavos_tray_entry(void);

#ifdef __cplusplus
}
#endif

#endif
