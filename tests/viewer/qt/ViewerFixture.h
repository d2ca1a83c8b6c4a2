// A main window with its log dialog, as the program builds them, whose modal
// showing is answered by the test instead of a user.
#pragma once

#include "Format.h"
#include "LogDlg.h"
#include "MainForm.h"
#include "VolumeBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olven::viewer::qt::test {

using olven::test::Dir;
using olven::test::File;
using olven::test::TempDir;
using olven::test::Vol;

// 1970-01-01 00:00:00 as a FILETIME.
constexpr std::uint64_t UnixEpoch = 116444736000000000ULL;

struct TViewer {
    std::unique_ptr<TfrmMain> Main;

    // What was shown, in order.
    QStringList LogShows;      // the text of redLog at each showing
    QStringList Messages;      // message boxes
    QStringList Errors;        // error boxes
    QStringList ErrorCaptions; //
    QStringList ErrorDetails;  // the line below each error box's text
    QStringList Abouts;
    QStringList AboutCaptions;
    QStringList FolderInitials; // where each folder picker opened

    // Answers of the open dialog and the folder picker, used in turn; none
    // left means cancel.
    std::deque<std::optional<QString>> OpenAnswers;
    std::deque<std::optional<QString>> FolderAnswers;
    int OpenDialogs = 0;
    // Files handed to the desktop, and its answer.
    QList<QUrl> Opened;
    bool DesktopOpens = true;
    // Whether the desktop has a default program; the boxes offering Open
    // With, the answer to them, the programs offered and the one picked.
    TDefaultProgram HasDefault = TDefaultProgram::Yes;
    QStringList OpenWithAsks;
    bool TakeOpenWith = false;
    QStringList DataDirs;
    QList<QStringList> ProgramChoices;
    std::optional<int> ProgramPicked;
    // The command line typed for Open With's last choice (none: cancelled).
    std::optional<QString> CommandTyped;
    // Properties windows shown (null once closed).
    QList<QPointer<TdlgProperties>> PropertyWindows;

    explicit TViewer(const std::vector<std::string>& Arguments = {}, bool DeliverDoLoad = true,
                     TFileSystem& FileSystem = NativeFileSystem()) {
        Main = std::make_unique<TfrmMain>(Arguments, FileSystem);
        frmMain = Main.get();
        dlgLog = new TdlgLog(Main.get());
        TViewerHooks& H = Main->Hooks;
        H.ShowLogModal = [this](TdlgLog& Dialog) { LogShows << Dialog.redLog->toPlainText(); };
        H.MessageBox = [this](QWidget*, const QString& Text) { Messages << Text; };
        H.ErrorBox = [this](const QString& Caption, const QString& Text, const QString& Detail) {
            ErrorCaptions << Caption;
            Errors << Text;
            ErrorDetails << Detail;
        };
        H.AboutBox = [this](const QString& Caption, const QString& Text) {
            AboutCaptions << Caption;
            Abouts << Text;
        };
        H.OpenDialog = [this](QFileDialog&) -> std::optional<QString> {
            ++OpenDialogs;
            if (OpenAnswers.empty())
                return std::nullopt;
            std::optional<QString> Answer;
            Answer.swap(
                OpenAnswers.front()); // a plain copy draws a false maybe-uninitialized warning from GCC 12
            OpenAnswers.pop_front();
            return Answer;
        };
        H.FolderDialog = [this](QWidget*, const QString&, const QString& Initial) -> std::optional<QString> {
            FolderInitials << Initial;
            if (FolderAnswers.empty())
                return std::nullopt;
            std::optional<QString> Answer;
            Answer.swap(
                FolderAnswers.front()); // a plain copy draws a false maybe-uninitialized warning from GCC 12
            FolderAnswers.pop_front();
            return Answer;
        };
        H.OpenWithDesktop = [this](const QUrl& File) {
            Opened << File;
            return DesktopOpens;
        };
        H.ShowProperties = [this](TdlgProperties& Dialog) { PropertyWindows << &Dialog; };
        H.HasDefaultProgram = [this](const QStringList&) { return HasDefault; };
        H.AskOpenWith = [this](QWidget*, const QString& Text) {
            OpenWithAsks << Text;
            return TakeOpenWith;
        };
        H.DesktopDataDirs = [this] { return DataDirs; };
        H.ChooseProgram = [this](QWidget*, const QStringList& Names) {
            ProgramChoices << Names;
            return ProgramPicked;
        };
        H.AskCommand = [this](QWidget*) { return CommandTyped; };
        if (DeliverDoLoad)
            DoLoad();
    }

    ~TViewer() {
        Main.reset();
        frmMain = nullptr;
    }

    // Delivers the posted deferred-load message, as the event loop would
    // once a shown window is on the screen.
    void DoLoad() {
        if (Main->isVisible())
            (void)QTest::qWaitForWindowExposed(Main.get());
        QCoreApplication::sendPostedEvents(Main.get(), DoLoadEvent);
    }

    // An interactive open of Path through the "..." button.
    void Open(const std::string& Path) {
        OpenAnswers.push_back(QString::fromStdString(Path));
        Main->btnFileName->click();
    }
};

// Points the window's settings (recent volumes, remembered layout) at an
// empty file of a folder of its own, so that no test reads what the user or
// another test left; call it before each window is made.
inline void UseEmptySettings(const std::string& Folder) {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(Folder));
    QDir(QString::fromStdString(Folder + "/Olven")).removeRecursively();
}

// What each test function of a viewer test starts from: a temporary folder
// of its own and, as the test class asks, the window's settings in an empty
// file inside it and the fixed number format the expected texts are written
// in. A test class derives from it beside QObject and calls SetUpTest from
// its init slot and TearDownTest from its cleanup slot.
class TViewerTestBase {
protected:
    enum TSetUp { EmptySettings = 1, FixedNumbers = 2 };

    void SetUpTest(int What) {
        FTemp = std::make_unique<TempDir>();
        if (What & EmptySettings)
            UseEmptySettings(FTemp->Path() + "/settings");
        FFixedNumbers = (What & FixedNumbers) != 0;
        if (FFixedNumbers)
            SetNumberFormatOverride("3;0", ",");
    }

    void TearDownTest() {
        if (FFixedNumbers)
            ClearNumberFormatOverride();
        FTemp.reset();
    }

    std::unique_ptr<TempDir> FTemp;

private:
    bool FFixedNumbers = false;
};

// Shows the window and waits until it is the active one; false if it never
// became active.
[[nodiscard]] inline bool ShowActive(TfrmMain& Main) {
    Main.show();
    Main.activateWindow();
    return QTest::qWaitForWindowActive(&Main);
}

// The names in the list's rows, top to bottom.
inline QStringList ListNames(TfrmMain& Main) {
    QStringList Names;
    for (int Row = 0; Row < Main.ListModel().Count(); ++Row)
        Names << Main.ListModel().CellText(Row, TEntryListModel::colName);
    return Names;
}

// The selected rows of the list, in order.
inline QList<int> SelectedRows(TfrmMain& Main) {
    QList<int> Rows;
    for (const QModelIndex& Index : Main.livFileView->selectionModel()->selectedRows())
        Rows << Index.row();
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

// Makes the tree node shown as Caption the current one; fails the test
// function as failed where there is none.
inline void SelectNode(TfrmMain& Main, const QString& Caption) {
    TEntryTreeModel& Tree = Main.TreeModel();
    for (int Node = 0; Node < Tree.NodeCount(); ++Node)
        if (Tree.NodeCaption(Node) == Caption) {
            Main.trvFileView->selectionModel()->setCurrentIndex(Tree.IndexOfNode(Node),
                                                                QItemSelectionModel::ClearAndSelect);
            return;
        }
    QFAIL("no such node");
}

// Whether anything is at Path.
inline bool Exists(const std::string& Path) {
    return std::filesystem::exists(Path);
}

} // namespace olven::viewer::qt::test
