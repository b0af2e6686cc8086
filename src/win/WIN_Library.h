// One loaded shared library (dlopen), freed by the destructor. A library that cannot be loaded
// raises win::Error_t with code ELIBACC; the loader's own explanation follows the system text.
#pragma once

#include <string>

#include "glo/GLO_NonCopyable.h"

namespace win {

class Library_t : glo::NonCopyable_t {
public:
    // A name without a slash is searched for the way the dynamic loader does.
    explicit Library_t(const std::string& fileName);
    ~Library_t();

    // Whether the library can be loaded; it is not kept loaded.
    static bool isAvailable(const std::string& fileName);

    // The address of the exported symbol, or null when the library has none of that name.
    void* symbol(const std::string& name) const;

    const std::string& fileName() const { return fileName_; }
    void* handle() const { return handle_; }

private:
    std::string fileName_;
    void* handle_ = nullptr;
};

}  // namespace win
