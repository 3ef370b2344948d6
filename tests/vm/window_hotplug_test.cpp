// The window in the guest, on the kernel's sequencer: the USB MIDI device
// plugged in after the window has started appears in both port lists, and
// leaves them when it is unplugged again.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "tests/support/spin_until.h"
#include "tests/vm/guest_support.h"
#include "ui/MainForm.h"

namespace tamrisk::vm {
namespace {

bool Holds(const QComboBox& list, const char* port) {
    for (int i = 0; i < list.count(); ++i) {
        if (list.itemText(i).endsWith(QStringLiteral(":") + QString::fromLatin1(port))) return true;
    }
    return false;
}

using testing::SpinUntil;

TEST(WindowHotplugTest, AUsbDevicePluggedInAfterTheStartAppearsInBothLists) {
    ASSERT_TRUE(UnplugUsb());
    ASSERT_TRUE(WaitForOutput(kUsbMidi, false, 20s));
    auto main = std::make_unique<TMainDialog>();
    auto& in = *main->findChild<QComboBox*>(QStringLiteral("ComboBox_InPort"));
    auto& out = *main->findChild<QComboBox*>(QStringLiteral("ComboBox_OutPort"));
    main->show();
    ASSERT_FALSE(Holds(in, kUsbMidi));
    ASSERT_FALSE(Holds(out, kUsbMidi));
    ASSERT_TRUE(Holds(out, kMidiThrough));
    const QString chosen = out.currentText();

    ASSERT_TRUE(PlugUsb());
    QElapsedTimer clock;
    clock.start();
    // Listed as soon as the window hears of it; the bound leaves room for a
    // sanitized build in the emulated guest, the figure printed tells.
    EXPECT_TRUE(SpinUntil([&] { return Holds(in, kUsbMidi) && Holds(out, kUsbMidi); }, 20000));
    std::printf("[ guest ] listed %lld ms after its sequencer client was there\n",
                static_cast<long long>(clock.elapsed()));
    // What was chosen stays chosen, by name.
    EXPECT_EQ(out.currentText(), chosen);

    ASSERT_TRUE(UnplugUsb());
    EXPECT_TRUE(SpinUntil([&] { return !Holds(in, kUsbMidi) && !Holds(out, kUsbMidi); }, 20000));
    ASSERT_TRUE(PlugUsb());
}

}  // namespace
}  // namespace tamrisk::vm
