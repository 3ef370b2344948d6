// A file that goes bad between choosing it and pressing "&Download": each
// gives its message, nothing is opened or sent, and the window stays
// usable: the same choice downloads once the file is good again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "engine/user_texts.h"
#include "tests/ui/window_fixture.h"

namespace tamrisk::testing {
namespace {

namespace fs = std::filesystem;

struct BadFile {
    const char* name;
    // Spoils the chosen file; the returned action restores it.
    std::function<std::function<void()>(const std::string& path)> spoil;
    std::string (*message)(const std::string& file);
    bool asOrdinaryUser = false;
};

void PrintTo(const BadFile& bad, std::ostream* out) {
    *out << bad.name;
}

// Opens files with the rights of an ordinary user while it lives: root
// reads everything, and the suite may run as root.
class OrdinaryUserFiles {
public:
    OrdinaryUserFiles() : previous_(static_cast<uid_t>(::setfsuid(65534))) {}
    ~OrdinaryUserFiles() { ::setfsuid(previous_); }

private:
    uid_t previous_;
};

std::function<void()> Restore(const std::string& path) {
    const fs::path keep = path + ".good";
    fs::copy_file(path, keep);
    return [path, keep] {
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::rename(keep, path);
    };
}

const BadFile kBadFiles[] = {
    {"DeletedAfterItWasChosen",
     [](const std::string& path) {
         auto restore = Restore(path);
         fs::remove(path);
         return restore;
     },
     &texts::CouldNotOpenFile},
    {"Unreadable",
     [](const std::string& path) {
         auto restore = Restore(path);
         fs::permissions(path, fs::perms::none);
         // The folder stays open to everyone: only the file is unreadable.
         fs::permissions(fs::path(path).parent_path(), fs::perms::others_exec,
                         fs::perm_options::add);
         return restore;
     },
     &texts::CouldNotOpenFile, true},
    {"ReplacedByADirectory",
     [](const std::string& path) {
         auto restore = Restore(path);
         fs::remove(path);
         fs::create_directory(path);
         return restore;
     },
     &texts::CouldNotOpenFile},
    {"HeldByAnotherProgram",
     [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
         EXPECT_EQ(::flock(fd, LOCK_EX), 0);
         return std::function<void()>([fd] { ::close(fd); });
     },
     &texts::CouldNotOpenFile},
    {"HugeAndSparse",
     [](const std::string& path) {
         auto restore = Restore(path);
         // Sixteen gibibytes that take no disk: refused before any memory
         // is asked for.
         fs::resize_file(path, std::uintmax_t{16} << 30);
         return restore;
     },
     &texts::FileTooLarge},
    {"TruncatedToNothing",
     [](const std::string& path) {
         auto restore = Restore(path);
         fs::resize_file(path, 0);
         return restore;
     },
     &texts::NotATamriskFile},
};

class BadFileTest : public WindowTest, public ::testing::WithParamInterface<BadFile> {
protected:
    void ExpectNothingOpen() {
        EXPECT_FALSE(download_->Runner().Showing());
        EXPECT_FALSE(download_->Runner().TimerActive());
        EXPECT_FALSE(backend_->InputOpen());
        EXPECT_FALSE(backend_->OutputOpen());
    }
};

TEST_P(BadFileTest, GivesItsMessageAndTheNextDownloadWorks) {
    const BadFile& bad = GetParam();
    ChooseFile(file_);
    const QString chosen = StatusText();
    const std::size_t sentBefore = backend_->SentCount();
    const auto restore = bad.spoil(file_);
    ModalScript script;

    if (bad.asOrdinaryUser) {
        OrdinaryUserFiles asUser;
        Button("buttonDownload")->click();
    } else {
        Button("buttonDownload")->click();
    }

    EXPECT_EQ(script.Texts(), std::vector<QString>{QString::fromStdString(bad.message(file_))});
    EXPECT_EQ(download_->showings, 0);
    EXPECT_EQ(backend_->SentCount(), sentBefore);
    ExpectNothingOpen();
    EXPECT_EQ(StatusText(), chosen);
    EXPECT_TRUE(Button("buttonDownload")->isEnabled());

    restore();
    Button("buttonDownload")->click();
    EXPECT_EQ(script.Texts().back(), QString::fromLatin1(texts::kDownloadComplete));
    EXPECT_EQ(download_->showings, 1);
    EXPECT_EQ(download_->percentages.back(), 100);
    ExpectNothingOpen();
}

INSTANTIATE_TEST_SUITE_P(, BadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamrisk::testing
