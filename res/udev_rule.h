/* The udev rule that gives the logged-in user the receiver's hidraw nodes, and the commands that make udev
   apply it to receivers already plugged in: one place for the window's texts (string_table.inc), the command
   line's messages and the install (cmake/Install.cmake reads the file name from here). Macros, because the
   resource compiler reads the string table too, and it joins adjacent literals but knows no C++. */
#ifndef VORLIX_RES_UDEV_RULE_H
#define VORLIX_RES_UDEV_RULE_H

#define VORLIX_UDEV_RULE_FILE "70-vorlix-receiver.rules"
#define VORLIX_UDEV_RELOAD_COMMAND \
    "sudo udevadm control --reload-rules && sudo udevadm trigger --action=add --subsystem-match=hidraw"

#endif
