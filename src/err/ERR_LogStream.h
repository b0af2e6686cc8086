// The error log: one file in the program's private directory inside the user's temporary
// directory, opened for appending for one report at a time.
#pragma once

#include <string>

#include "glo/GLO_NonCopyable.h"
#include "win/WIN_File.h"

namespace err {

class BasicLogStream_t : glo::NonCopyable_t {
public:
    // Opens the log of the named application (its directory and file are named after it).
    // Failures leave the stream not good; they are never raised.
    explicit BasicLogStream_t(const std::string& applicationName);
    ~BasicLogStream_t();

    bool good() const { return good_; }
    const std::string& path() const { return path_; }
    // Appends the text in one write, so reports from two threads never interleave.
    void write(const std::string& text);
    void close();

private:
    win::File_t file_;
    std::string path_;
    bool good_ = false;
};

}  // namespace err
