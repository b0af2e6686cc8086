/*
 * Opens the log in the constructor; later win::Error_t failures clear good_ instead of being
 * raised, and write then does nothing.
 */
#include "err/ERR_LogStream.h"

#include "win/WIN_Error.h"
#include "win/WIN_TempDir.h"

namespace err {

BasicLogStream_t::BasicLogStream_t(const std::string& applicationName) {
    try {
        const win::PrivateDirectory_t directory(win::UserTempDirectory(), applicationName);
        // Set before opening, so path() names the log even if opening fails; it stays empty if the
        // directory fails.
        path_ = directory.path() + "/" + applicationName + ".log";
        directory.openForAppend(file_, applicationName + ".log");
        good_ = true;
    } catch (const win::Error_t&) {
        good_ = false;
    }
}

BasicLogStream_t::~BasicLogStream_t() {
    try {
        close();
    } catch (...) {
    }
}

void BasicLogStream_t::write(const std::string& text) {
    if (!good_) return;
    try {
        file_.write(text.data(), text.size());
    } catch (const win::Error_t&) {
        good_ = false;
    }
}

void BasicLogStream_t::close() {
    // The isOpen check lets close run again from the destructor after an explicit close.
    if (!file_.isOpen()) return;
    try {
        file_.close();
    } catch (const win::Error_t&) {
        good_ = false;
    }
}

}  // namespace err
