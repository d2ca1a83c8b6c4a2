// A face without a window for the logic's tests: it remembers what it was
// told, answers the dialogs from queues the test fills, reports selections
// back the way a window's controls do, and runs the window's thread's tasks
// in RunEventsUntil.
#pragma once

#include "ViewerFace.h"
#include "ViewerSession.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace olven::viewer::logic::test {

class TRecordingFace : public TViewerFace {
public:
    TViewerSession* Session = nullptr;

    // What was shown, in order.
    std::map<TTextItem, std::string> Texts;
    std::map<TControl, bool> Enabled;
    // "name=0" / "name=1" for every SetEnabled, in order.
    std::vector<std::string> Switches;
    std::vector<std::vector<std::string>> LogShows;
    std::vector<std::string> Messages;
    std::vector<std::string> Errors;
    std::vector<std::string> ErrorCaptions;
    std::vector<std::string> Abouts;
    std::vector<std::string> PropertiesCaptions; // each properties window shown
    std::vector<std::string> FolderInitials;
    std::vector<std::string> Opened; // handed to the desktop
    std::vector<std::string> Clipboard;
    std::vector<std::string> RecentCaptions;
    std::vector<std::vector<std::string>> StoredRecent; // each StoreRecent
    std::vector<std::pair<std::int64_t, std::int64_t>> Progress;
    int TreeChanges = 0;
    int ListChanges = 0;
    // "changing", "tree", "list", "find=0/1" and "log", in the order told.
    std::vector<std::string> ViewEvents;
    int Closes = 0;
    bool FindVisible = false;

    // The tree's selected node, the list's selected rows and current row.
    const TOlvenPakEntry* SelectedNode = nullptr;
    std::vector<int> Rows;
    int Current = -1;

    // Answers of the open dialog and the folder picker, used in turn; none
    // left means cancel.
    std::deque<std::optional<std::string>> OpenAnswers;
    std::deque<std::optional<std::string>> FolderAnswers;
    bool DesktopOpens = true;
    // Answers of Find in Contents' dialog, and what it was filled in with.
    std::deque<std::optional<TContentQuery>> ContentAnswers;
    std::vector<TContentQuery> ContentAsked;
    int PreviewShows = 0;

    // Run on the window's thread after each task of an extraction.
    std::function<void()> OnTask;
    // Tasks run by RunEventsUntil.
    int Tasks = 0;

    static const char* Name(TControl Control) {
        switch (Control) {
        case TControl::btnFileName:
            return "btnFileName";
        case TControl::trvFileView:
            return "trvFileView";
        case TControl::livFileView:
            return "livFileView";
        case TControl::edtRootPath:
            return "edtRootPath";
        case TControl::btnRootPath:
            return "btnRootPath";
        case TControl::btnExtractAll:
            return "btnExtractAll";
        case TControl::btnExtractDir:
            return "btnExtractDir";
        case TControl::btnExtractSel:
            return "btnExtractSel";
        case TControl::actStopExtract:
            return "actStopExtract";
        }
        return "?";
    }

    void SetText(TTextItem Item, const std::string& Text) override { Texts[Item] = Text; }
    void SetEnabled(TControl Control, bool On) override {
        Enabled[Control] = On;
        Switches.push_back(std::string(Name(Control)) + (On ? "=1" : "=0"));
    }
    void ViewsChanging() override { ViewEvents.push_back("changing"); }
    void TreeChanged() override {
        ViewEvents.push_back("tree");
        ++TreeChanges;
        SelectedNode = nullptr;
    }
    // As a tree view does: only a change of the current node is reported.
    void SelectNode(const TOlvenPakEntry& Node, bool) override {
        if (SelectedNode == &Node)
            return;
        SelectedNode = &Node;
        if (Session != nullptr)
            Session->trvFileViewChange(&Node);
    }
    void ListChanged() override {
        ViewEvents.push_back("list");
        ++ListChanges;
        Rows.clear();
        Current = -1;
    }
    void SelectRow(int Row) override {
        Rows = {Row};
        Current = Row;
    }
    std::vector<int> SelectedRows() override { return Rows; }
    int CurrentRow() override { return Current; }
    void SetProgress(std::int64_t Position, std::int64_t Maximum) override {
        Progress.emplace_back(Position, Maximum);
    }
    void ShowFind(bool Show) override {
        ViewEvents.push_back(Show ? "find=1" : "find=0");
        FindVisible = Show;
    }
    void ShowRecent(const std::vector<std::string>& Captions) override { RecentCaptions = Captions; }
    void StoreRecent(const std::vector<std::string>& Paths) override { StoredRecent.push_back(Paths); }
    void ShowLog(const std::vector<std::string>& Lines) override {
        ViewEvents.push_back("log");
        LogShows.push_back(Lines);
    }
    void MessageBox(const std::string& Text) override { Messages.push_back(Text); }
    void ErrorBox(const std::string& Title, const std::string& Text) override {
        ErrorCaptions.push_back(Title);
        Errors.push_back(Text);
    }
    void ShowProperties(TPropertiesText Text) override { PropertiesCaptions.push_back(Text.Caption); }
    void AboutBox(const std::string& Title, const std::string& Text) override {
        Abouts.push_back(Title + "|" + Text);
    }
    std::optional<std::string> AskVolumeFile() override { return Next(OpenAnswers); }
    std::optional<TContentQuery> AskContentQuery(const TContentQuery& Last) override {
        ContentAsked.push_back(Last);
        return Next(ContentAnswers);
    }
    void ShowPreview() override { ++PreviewShows; }
    std::optional<std::string> AskFolder(const std::string&, const std::string& Initial) override {
        FolderInitials.push_back(Initial);
        return Next(FolderAnswers);
    }
    bool OpenWithDesktop(const std::string& Path) override {
        Opened.push_back(Path);
        return DesktopOpens;
    }
    // Open With: what NoProgramFor says, whether the face has a chooser,
    // the boxes that offered it and the answer, the files handed to it.
    std::string NoProgram;
    bool HasOpenWith = false;
    bool TakeOpenWith = false;
    std::vector<std::string> OpenWithAsks;
    std::vector<std::string> OpenedWith;
    std::string NoProgramFor(const std::string&) override { return NoProgram; }
    bool OffersOpenWith() const override { return HasOpenWith; }
    bool AskOpenWith(const std::string& Text) override {
        OpenWithAsks.push_back(Text);
        return TakeOpenWith;
    }
    void OpenWith(const std::string& Path) override { OpenedWith.push_back(Path); }
    void SetClipboardText(const std::string& Text) override { Clipboard.push_back(Text); }
    void CloseWindow() override {
        // As a window's close box: the session decides.
        if (Session == nullptr || Session->CloseQuery())
            ++Closes;
    }

    void PostToWindow(std::function<void()> Task) override {
        TQueue& Q = *FQueue;
        {
            std::lock_guard<std::mutex> Lock(Q.Mutex);
            Q.Tasks.push_back(std::move(Task));
        }
        Q.Wake.notify_one();
    }
    void RunEventsUntil(const std::function<bool()>& Done) override {
        while (!Done()) {
            TQueue& Q = *FQueue;
            std::function<void()> Task;
            {
                std::unique_lock<std::mutex> Lock(Q.Mutex);
                Q.Wake.wait(Lock, [&] { return !Q.Tasks.empty(); });
                Task = std::move(Q.Tasks.front());
                Q.Tasks.pop_front();
            }
            Task();
            ++Tasks;
            if (OnTask)
                OnTask();
        }
    }
    // Runs what is still queued, as the window's loop would later.
    void RunPending() {
        for (;;) {
            TQueue& Q = *FQueue;
            std::function<void()> Task;
            {
                std::lock_guard<std::mutex> Lock(Q.Mutex);
                if (Q.Tasks.empty())
                    return;
                Task = std::move(Q.Tasks.front());
                Q.Tasks.pop_front();
            }
            Task();
        }
    }

private:
    template <typename T> static std::optional<T> Next(std::deque<std::optional<T>>& Answers) {
        if (Answers.empty())
            return std::nullopt;
        std::optional<T> Answer = std::move(Answers.front());
        Answers.pop_front();
        return Answer;
    }

    // Held apart so that a test can start over with a fresh face.
    struct TQueue {
        std::mutex Mutex;
        std::condition_variable Wake;
        std::deque<std::function<void()>> Tasks;
    };
    std::shared_ptr<TQueue> FQueue = std::make_shared<TQueue>();
};

} // namespace olven::viewer::logic::test
