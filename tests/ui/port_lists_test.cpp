// The main window's port lists follow the service: ports that come and go
// are listed again by the rules of the start, the chosen entries kept by
// name, and never while the download dialog is up.
#include <QAbstractItemView>
#include <QLineEdit>
#include <mutex>
#include <thread>

#include "midi/mm/port_change_hook.h"
#include "tests/ui/window_fixture.h"

namespace tamrisk::testing {
namespace {

using Names = std::vector<std::string>;

// A service whose ports a test sets, announcing each change as a service
// would, from a thread of its own.
class ChangingPorts final : public mm::Backend {
public:
    // Outputs whose name ends in '*' are hardware ports (without the '*').
    void Set(Names inputs, Names outputs) {
        {
            std::lock_guard lock(mutex_);
            inputs_ = std::move(inputs);
            outputs_ = std::move(outputs);
        }
        std::thread([this] { hook_.Call(); }).join();
    }

    const char* Name() const override { return "Changing"; }
    std::vector<mm::PortInfo> ListInputs() override { return List(inputs_); }
    std::vector<mm::PortInfo> ListOutputs() override { return List(outputs_); }
    mm::MMRESULT OpenInput(const mm::PortInfo&, mm::InputListener&,
                           std::unique_ptr<mm::InputConnection>&) override {
        return mm::MMSYSERR_NOTENABLED;
    }
    mm::MMRESULT OpenOutput(const mm::PortInfo&, std::unique_ptr<mm::OutputConnection>&) override {
        return mm::MMSYSERR_NOTENABLED;
    }
    void WatchPorts(std::function<void()> changed) override { hook_.Set(std::move(changed)); }

private:
    std::vector<mm::PortInfo> List(const Names& names) {
        std::lock_guard lock(mutex_);
        std::vector<mm::PortInfo> ports;
        for (const std::string& name : names) {
            const bool hardware = !name.empty() && name.back() == '*';
            ports.push_back({name, hardware ? name.substr(0, name.size() - 1) : name,
                             hardware ? mm::MOD_MIDIPORT : mm::MOD_SWSYNTH});
        }
        return ports;
    }

    std::mutex mutex_;
    Names inputs_, outputs_;
    mm::PortChangeHook hook_;
};

class PortListsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The loopback device stays out of the lists until a case wants it.
        backend_->SetAvailable(false);
        mm::SetBackends({backend_, changing_});
        ASSERT_TRUE(SpinUntil([&] { return Items(*In()).empty() && Items(*Out()).empty(); }, 5000));
    }
    QComboBox* In() { return Find<QComboBox>(*main_, "ComboBox_InPort"); }
    QComboBox* Out() { return Find<QComboBox>(*main_, "ComboBox_OutPort"); }
    static Names Items(QComboBox& list) {
        Names names;
        for (int i = 0; i < list.count(); ++i) names.push_back(list.itemText(i).toStdString());
        return names;
    }
    static std::string Chosen(QComboBox& list) {
        return list.currentIndex() < 0 ? "(none)" : list.currentText().toStdString();
    }
    // Waits (bounded) until the output list holds `count` entries.
    bool OutputsBecome(std::size_t count, int timeoutMs = 5000) {
        return SpinUntil([&] { return Items(*Out()).size() == count; }, timeoutMs);
    }

    std::shared_ptr<ChangingPorts> changing_ = std::make_shared<ChangingPorts>();
};

TEST_F(PortListsTest, PortsThatAppearAreListedByTheStartRules) {
    EXPECT_EQ(In()->currentIndex(), -1);
    changing_->Set({"Device In", "Monitor"}, {"Synth", "Device Out*", "Recorder"});
    ASSERT_TRUE(OutputsBecome(3));
    EXPECT_EQ(Items(*In()), (Names{"Device In", "Monitor"}));
    EXPECT_EQ(Items(*Out()), (Names{"Synth", "Device Out", "Recorder"}));
    // Nothing was chosen: the defaults of the start, the first input and
    // the last hardware output.
    EXPECT_EQ(Chosen(*In()), "Device In");
    EXPECT_EQ(Chosen(*Out()), "Device Out");

    // Another service's ports come first, in device-number order.
    backend_->SetAvailable(true);
    ASSERT_TRUE(OutputsBecome(4));
    EXPECT_EQ(Items(*In()), (Names{mm::LoopbackBackend::kInputName, "Device In", "Monitor"}));
    EXPECT_EQ(Items(*Out())[0], mm::LoopbackBackend::kOutputName);
}

TEST_F(PortListsTest, ChosenEntriesAreKeptByNameAndTheDefaultsReturnOnlyWhenTheyGo) {
    changing_->Set({"A", "Same", "Same"}, {"X*", "Y", "Z*"});
    ASSERT_TRUE(OutputsBecome(3));
    In()->setCurrentIndex(2);   // the second "Same"
    Out()->setCurrentIndex(1);  // "Y", not the default

    changing_->Set({"New", "A", "Same", "Same"}, {"New*", "X*", "Y", "Z*"});
    ASSERT_TRUE(OutputsBecome(4));
    EXPECT_EQ(In()->currentIndex(), 3);
    EXPECT_EQ(Chosen(*Out()), "Y");

    // The second "Same" is gone: the first one stands for it.
    changing_->Set({"New", "A", "Same"}, {"New*", "X*", "Y", "Z*", "W"});
    ASSERT_TRUE(OutputsBecome(5));
    EXPECT_EQ(In()->currentIndex(), 2);
    EXPECT_EQ(Chosen(*Out()), "Y");

    // The chosen entries go: the defaults again.
    changing_->Set({"A", "B"}, {"X*", "Z*", "W"});
    ASSERT_TRUE(OutputsBecome(3));
    EXPECT_EQ(In()->currentIndex(), 0);
    EXPECT_EQ(Chosen(*Out()), "Z");

    // Everything goes: no choice at all.
    changing_->Set({}, {});
    ASSERT_TRUE(OutputsBecome(0));
    EXPECT_EQ(In()->currentIndex(), -1);
    EXPECT_EQ(Out()->currentIndex(), -1);
}

// A unit that leaves and comes back (restarted, re-plugged) is chosen again:
// the list only stood in for it while it was away.
TEST_F(PortListsTest, AChoiceWhosePortLeftReturnsWithItUnlessTheUserChoseAnew) {
    changing_->Set({"Unit 1", "Unit 2"}, {"Unit 1*", "Unit 2*"});
    ASSERT_TRUE(OutputsBecome(2));
    In()->setCurrentIndex(0);
    emit In()->activated(0);    // the default, chosen by the user all the same
    Out()->setCurrentIndex(0);  // not the default, the last hardware output

    changing_->Set({"Unit 2"}, {"Unit 2*"});
    ASSERT_TRUE(OutputsBecome(1));
    EXPECT_EQ(Chosen(*In()), "Unit 2");
    EXPECT_EQ(Chosen(*Out()), "Unit 2");
    changing_->Set({"Unit 2", "Unit 1"}, {"Unit 2*", "Unit 1*"});
    ASSERT_TRUE(OutputsBecome(2));
    EXPECT_EQ(Chosen(*In()), "Unit 1");
    EXPECT_EQ(Chosen(*Out()), "Unit 1");

    // Chosen anew while it was away, another entry, or the one standing in
    // for it: that choice stands when it comes back.
    changing_->Set({"Unit 2", "Other"}, {"Unit 2*", "Other", "Third"});
    ASSERT_TRUE(OutputsBecome(3));
    In()->setCurrentIndex(1);
    ASSERT_EQ(Chosen(*Out()), "Unit 2");
    emit Out()->activated(0);
    changing_->Set({"Unit 1", "Unit 2", "Other"}, {"Unit 1*", "Unit 2*"});
    ASSERT_TRUE(OutputsBecome(2));
    EXPECT_EQ(Chosen(*In()), "Other");
    EXPECT_EQ(Chosen(*Out()), "Unit 2");
}

TEST_F(PortListsTest, LongNamesShowWholeInTheDropDownAndAsTooltips) {
    const QString longName =
        QStringLiteral("A client with a rather long name:and a port whose name is longer still, 1");
    changing_->Set({longName.toStdString(), "B"}, {"X*"});
    ASSERT_TRUE(OutputsBecome(1));
    EXPECT_EQ(In()->lineEdit()->cursorPosition(), 0);  // the field shows the client's name
    In()->setCurrentIndex(0);
    EXPECT_EQ(In()->itemData(0, Qt::ToolTipRole).toString(), longName);
    EXPECT_EQ(In()->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("B"));
    EXPECT_EQ(In()->toolTip(), longName);
    In()->setCurrentIndex(1);
    EXPECT_EQ(In()->toolTip(), QStringLiteral("B"));

    const int needed = In()->view()->fontMetrics().horizontalAdvance(longName);
    ASSERT_GT(needed, In()->width());  // the field cannot show it whole
    In()->showPopup();
    EXPECT_GE(In()->view()->viewport()->width(), needed);
    In()->hidePopup();
    // A short list is no narrower than its field.
    Out()->showPopup();
    EXPECT_GE(Out()->view()->width(), Out()->width() - 2);
    Out()->hidePopup();
}

TEST_F(PortListsTest, TypedTextThatNamesNoPortStaysAndChoosesItWhenItComes) {
    changing_->Set({"A"}, {"X*"});
    ASSERT_TRUE(OutputsBecome(1));
    In()->setEditText(QStringLiteral("Later"));
    changing_->Set({"A", "B"}, {"X*", "Y"});
    ASSERT_TRUE(OutputsBecome(2));
    EXPECT_EQ(In()->currentIndex(), -1);
    EXPECT_EQ(In()->currentText(), QStringLiteral("Later"));
    changing_->Set({"A", "Later"}, {"X*"});
    ASSERT_TRUE(OutputsBecome(1));
    EXPECT_EQ(Chosen(*In()), "Later");
}

TEST_F(PortListsTest, ChangesDuringADownloadWaitUntilTheDialogHasClosed) {
    backend_->SetAvailable(true);
    ASSERT_TRUE(OutputsBecome(1));
    ChooseFile(file_);
    device_->answering = false;
    bool shown = false;
    Names duringIn, duringOut;
    auto* poll = new QTimer(download_);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        if (!download_->isVisible() || !download_->Runner().Showing()) return;
        poll->stop();
        shown = true;
        changing_->Set({"Late In"}, {"Late Out*"});
        SpinFor(400);  // well past the settling time of a change
        duringIn = Items(*In());
        duringOut = Items(*Out());
        Find<QPushButton>(*download_, "buttonCancel")->click();
    });
    poll->start();
    Button("buttonDownload")->click();
    delete poll;

    ASSERT_TRUE(shown);
    EXPECT_EQ(duringIn, Names{mm::LoopbackBackend::kInputName});
    EXPECT_EQ(duringOut, Names{mm::LoopbackBackend::kOutputName});
    ASSERT_TRUE(OutputsBecome(2));
    EXPECT_EQ(Items(*In()), (Names{mm::LoopbackBackend::kInputName, "Late In"}));
    // The download's entries were chosen and are still there.
    EXPECT_EQ(Chosen(*In()), mm::LoopbackBackend::kInputName);
    EXPECT_EQ(Chosen(*Out()), mm::LoopbackBackend::kOutputName);
}

}  // namespace
}  // namespace tamrisk::testing
