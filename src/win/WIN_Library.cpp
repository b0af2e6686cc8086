/*
 * Opens a shared library with every symbol bound at load and none made available to libraries
 * loaded later, turns a load failure into Error_t with ELIBACC plus the loader's text, and unloads
 * it in the destructor.
 */
#include "win/WIN_Library.h"

#include <dlfcn.h>

#include <cerrno>

#include "win/WIN_Error.h"

namespace win {

Library_t::Library_t(const std::string& fileName) : fileName_(fileName) {
    handle_ = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // The loader reports no errno, only a text; the text says what went wrong.
        const char* reason = ::dlerror();
        Error_t error(GLO_WHERE, ELIBACC);
        // Without a loader text, the file name follows instead.
        error.message += std::string("; ") + (reason ? reason : fileName);
        throw error;
    }
}

Library_t::~Library_t() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

bool Library_t::isAvailable(const std::string& fileName) {
    try {
        const Library_t library(fileName);
        return true;
    } catch (const Error_t&) {
        return false;
    }
}

void* Library_t::symbol(const std::string& name) const {
    return ::dlsym(handle_, name.c_str());
}

}  // namespace win
