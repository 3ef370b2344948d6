// What the main window decides: the state of its buttons and status text,
// the file it downloads, what a click, a file from outside and a change of
// the ports start. The window that draws it implements MainWindowView.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "midi/ports/midi_port_list.h"
#include "window_logic/firmware_file_choice.h"

namespace tamrisk {

class MainWindowView {
public:
    virtual ~MainWindowView() = default;

    // The program's words and a shown file name (see ShownName).
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetDownloadEnabled(bool enabled) = 0;
    // The plain message box, in the system's encoding; returns when closed.
    virtual void ShowPlainMessage(const std::string& text) = 0;
    // Both lists filled for the first time, then again with `ports`,
    // `before` being what they held.
    virtual void FillPortLists(const MidiPortList& ports) = 0;
    virtual void RefillPortLists(const MidiPortList& before, const MidiPortList& ports) = 0;
    // The wait for a burst of port changes to settle: (re)started, and
    // stopped, saying whether it was running.
    virtual void StartPortsSettle() = 0;
    virtual bool StopPortsSettle() = 0;
    // The file-open dialog, opening with `current`; the file the user
    // confirmed and its filter, or nothing on cancel.
    struct ConfirmedFile {
        std::string fileBytes;
        std::string shownName;
        int filter;
    };
    virtual std::optional<ConfirmedFile> ChooseFile(const FirmwareFileChoice& current) = 0;
    // A path's bytes as the window shows them.
    virtual std::string ShownName(const std::string& fileBytes) { return fileBytes; }
    // Runs one download to its end; throws SetupFailure before anything
    // is shown.
    virtual void StartDownload(std::int32_t inPort, std::int32_t outPort,
                               const std::string& fileName) = 0;
};

class MainWindowLogic {
public:
    using PortLister = std::function<MidiPortList()>;

    explicit MainWindowLogic(MainWindowView& view, PortLister listPorts = ListMidiPorts);

    const FirmwareFileChoice& File() const { return file_; }
    const MidiPortList& Ports() const { return ports_; }
    bool Downloading() const { return downloading_; }

    // Once, when the window has all its controls: no file yet, and both
    // lists filled with their defaults chosen.
    void FormCreate();
    void buttonSelectClick();
    // The lists' chosen positions; -1 for a list with none.
    void buttonDownloadClick(std::int32_t inPosition, std::int32_t outPosition);

    // A file from outside the window (the command line, a drop): selected
    // as the dialog would, or a plain box saying it cannot be opened.
    void OpenFromOutside(const std::string& fileBytes);
    // Whether a drop of this one local file is taken: an existing file, and
    // no download running.
    bool AcceptsDrop(const std::string& fileBytes) const;
    void Drop(const std::string& fileBytes);

    // The MIDI layer's word that ports came or went: the lists are taken
    // again once the burst has settled, and never during a download.
    void PortsChanged();
    // The burst has settled.
    void RebuildPortLists();

private:
    void FileChosen();

    MainWindowView& view_;
    PortLister listPorts_;
    FirmwareFileChoice file_;
    MidiPortList ports_;
    bool downloading_ = false;
    bool portsStale_ = false;  // a change came during a download
};

}  // namespace tamrisk
