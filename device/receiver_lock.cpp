/*
 * Turns a lock key into the text that messages and file names use. Both take the port when there
 * is one, and fall back to the node otherwise.
 */
#include "device/receiver_lock.h"

namespace vorlix {

std::string LockKey::Name() const {
    return port.empty() ? node : "port " + port;
}

std::string LockKey::FileName() const {
    std::string name = port.empty() ? "node-" + node : "port-" + port;
    for (char& c : name) {
        // Only ASCII letters, digits and those three marks pass; any other byte, each byte of a
        // multibyte character included, becomes '_'.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        if (!plain) {
            c = '_';  // "/dev/hidraw3" → "node-_dev_hidraw3"; a path separator never reaches the name
        }
    }
    return name;
}

std::string BusyText(const LockKey& key, const std::string& holder) {
    const std::string who = holder.empty() ? "another program" : holder;
    return who + " is updating the receiver " + (key.port.empty() ? "at " : "on ") + key.Name();
}

}  // namespace vorlix
