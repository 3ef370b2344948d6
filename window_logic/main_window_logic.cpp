#include "window_logic/main_window_logic.h"

#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "engine/setup_failure.h"
#include "engine/user_texts.h"

namespace tamrisk {

namespace {

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

MainWindowLogic::MainWindowLogic(MainWindowView& view, PortLister listPorts)
    : view_(view), listPorts_(std::move(listPorts)) {}

void MainWindowLogic::FormCreate() {
    view_.SetStatusText(texts::kNoFileSelected);
    view_.SetDownloadEnabled(false);
    ports_ = listPorts_();
    view_.FillPortLists(ports_);
}

void MainWindowLogic::buttonSelectClick() {
    const std::optional<MainWindowView::ConfirmedFile> chosen = view_.ChooseFile(file_);
    if (!chosen) return;
    file_.Confirm(chosen->fileBytes, chosen->shownName, chosen->filter);
    FileChosen();
}

void MainWindowLogic::FileChosen() {
    view_.SetStatusText(texts::kSelectedFilePrefix + file_.ShownName());
    view_.SetDownloadEnabled(true);
}

void MainWindowLogic::OpenFromOutside(const std::string& fileBytes) {
    // The dialog confirms only an existing file, and gives its full path.
    std::error_code error;
    const bool regular = IsRegularFile(fileBytes);
    const std::filesystem::path whole =
        std::filesystem::absolute(fileBytes, error).lexically_normal();
    if (error || !regular) {
        view_.ShowPlainMessage(texts::CouldNotOpenFile(fileBytes));
        return;
    }
    file_.Select(whole.string(), view_.ShownName(whole.string()));
    FileChosen();
}

bool MainWindowLogic::AcceptsDrop(const std::string& fileBytes) const {
    return !downloading_ && IsRegularFile(fileBytes);
}

void MainWindowLogic::Drop(const std::string& fileBytes) {
    if (AcceptsDrop(fileBytes)) OpenFromOutside(fileBytes);
}

void MainWindowLogic::PortsChanged() {
    if (downloading_) {
        portsStale_ = true;
        return;
    }
    view_.StartPortsSettle();  // restarted by each change of a burst
}

void MainWindowLogic::RebuildPortLists() {
    if (downloading_) {
        portsStale_ = true;
        return;
    }
    portsStale_ = false;
    const MidiPortList before = ports_;
    ports_ = listPorts_();
    view_.RefillPortLists(before, ports_);
}

void MainWindowLogic::buttonDownloadClick(std::int32_t inPosition, std::int32_t outPosition) {
    // A list position names a device through the list: a device that could
    // not be read leaves a gap in the numbers.
    const std::int32_t inPort = ports_.InputDevice(inPosition);
    const std::int32_t outPort = ports_.OutputDevice(outPosition);
    // The lists stand still while a download uses their positions; a change
    // meanwhile is applied once the dialog has closed, however it ends.
    downloading_ = true;
    if (view_.StopPortsSettle()) portsStale_ = true;
    struct Resume {
        MainWindowLogic& logic;
        ~Resume() {
            logic.downloading_ = false;
            if (logic.portsStale_) logic.view_.StartPortsSettle();
        }
    } resume{*this};
    try {
        view_.StartDownload(inPort, outPort, file_.FileBytes());
    } catch (const SetupFailure& failure) {
        view_.ShowPlainMessage(failure.what());
    } catch (const std::bad_alloc&) {
        // A file too large for the memory left: the user's words, not the
        // library's type name in the stop box.
        view_.ShowPlainMessage(texts::kOutOfMemory);
    }
}

}  // namespace tamrisk
