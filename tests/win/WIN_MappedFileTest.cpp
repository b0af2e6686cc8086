/*
 * Tests file mappings. ReadTextFileMapped copies a file through a mapping. A MappedFile_t is built
 * from an open File_t with an access, and a MappedFileView_t maps a range of it. The tests show
 * that a view stays readable once the file and mapping are closed, that a view must be unmapped
 * before it is mapped again, and that ranges the file cannot back are refused when mapping.
 */
#include "win/WIN_MappedFile.h"
#include "win/WIN_MappedFileView.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>

#include "ScratchDir.h"
#include "win/WIN_Error.h"
#include "win/WIN_File.h"

namespace {

using MappedFile = ScratchDir;

TEST_F(MappedFile, CopiesTheWholeTextOfAFile) {
    // 3 * 4096 + 17 is 12305 bytes, three full pages and 17 bytes of a fourth. A NUL first and a
    // newline last check that every byte is copied.
    std::string large(3 * 4096 + 17, 'x');  // several pages, the last one partly used
    large[0] = '\0';
    large[large.size() - 1] = '\n';
    for (const std::string& text : {std::string(), std::string("one line\n"), large}) {
        SCOPED_TRACE(text.size());
        EXPECT_EQ(win::ReadTextFileMapped(write("log.txt", text)), text);
    }
    EXPECT_THROW(win::ReadTextFileMapped((dir_ / "missing.txt").string()), win::FileError_t);
}

TEST_F(MappedFile, ViewOutlivesTheFileAndTheMappingAndMapsOnlyOnce) {
    win::File_t file;
    file.open(write("data", "0123456789"), O_RDONLY);
    win::MappedFile_t mapping(file, PROT_READ);
    win::MappedFileView_t view;
    view.map(mapping, PROT_READ, 0, 0);
    // The file and the mapping are closed, the mapping twice, yet the view's bytes stay readable.
    file.close();
    mapping.close();
    mapping.close();
    ASSERT_EQ(view.size(), 10u);
    EXPECT_EQ(std::string(static_cast<const char*>(view.address()), view.size()), "0123456789");

    win::File_t again;
    again.open((dir_ / "data").string(), O_RDONLY);
    win::MappedFile_t second(again, PROT_READ);
    // A view that is already mapped throws glo::Assert_t. After unmapping, done twice here, the
    // same view maps again.
    EXPECT_THROW(view.map(second, PROT_READ, 0, 4), glo::Assert_t);
    view.unmap();
    view.unmap();
    EXPECT_FALSE(view.isMapped());
    // A count of 4 maps four bytes, where the count of 0 above took all 10 bytes of the file.
    view.map(second, PROT_READ, 0, 4);
    EXPECT_EQ(view.size(), 4u);
}

TEST_F(MappedFile, RefusesViewsItCannotBackInsteadOfFaultingLater) {
    win::File_t file;
    file.open(write("data", std::string(100, 'a')), O_RDONLY);
    win::MappedFile_t mapping(file, PROT_READ);
    struct Case {
        const char* what;
        int access;
        uint64_t offset;
        size_t count;
        uint32_t code;
    };
    // A count or offset past the 100-byte file, or an offset of 1 that is not on a page, gives
    // EINVAL. Asking to write through a read-only mapping gives EACCES. Each refused view is left
    // unmapped.
    for (const Case& c : {Case{"past the end", PROT_READ, 0, 101, EINVAL},
                          Case{"offset past the end", PROT_READ, 4096, 0, EINVAL},
                          Case{"offset not on a page", PROT_READ, 1, 10, EINVAL},
                          Case{"write through a read-only mapping", PROT_READ | PROT_WRITE, 0, 0, EACCES}}) {
        SCOPED_TRACE(c.what);
        win::MappedFileView_t view;
        try {
            view.map(mapping, c.access, c.offset, c.count);
            ADD_FAILURE() << "mapped";
        } catch (const win::Error_t& e) {
            EXPECT_EQ(e.errorCode, c.code);
        }
        EXPECT_FALSE(view.isMapped());
    }

    win::File_t empty;
    empty.open(write("empty", ""), O_RDONLY);
    win::MappedFile_t emptyMapping(empty, PROT_READ);
    win::MappedFileView_t view;
    // An empty file cannot be viewed, even with a count of 0.
    EXPECT_THROW(view.map(emptyMapping, PROT_READ, 0, 0), win::Error_t);
}

TEST_F(MappedFile, WritableViewWritesTheFile) {
    const std::string path = write("data", "aaaa");
    {
        win::File_t file;
        file.open(path, O_RDWR);
        win::MappedFile_t mapping(file, PROT_READ | PROT_WRITE);
        win::MappedFileView_t view;
        view.map(mapping, PROT_READ | PROT_WRITE, 0, 0);
        // View, mapping and file all close at the end of the block, and the change is then read
        // back from the file.
        static_cast<char*>(view.address())[2] = 'b';
    }
    EXPECT_EQ(win::ReadTextFileMapped(path), "aaba");
}

}  // namespace
