// The window handing entries to the desktop and taking volumes from it:
// open with the default program, the preview pane, drag out, the drop of a
// volume, and the properties windows.
#include "ViewerFixture.h"

#include "Format.h"
#include "ForwardingFileSystem.h"
#include "Strings.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;
using namespace olven::viewer::qt::test;

namespace {

// 2020-01-02 03:04:05.5 and 2021-06-07 08:09:10 as FILETIMEs.
constexpr std::uint64_t Written = UnixEpoch + 1577934245ULL * 10000000 + 5000000;
// A FILETIME counts 100 ns steps, 10,000,000 to the second. This one has no fraction while Written
// ends in half a second, and the two lie over a year apart, so a test that compares both notices
// swapped times as well as a lost fraction.
constexpr std::uint64_t Accessed = UnixEpoch + 1623053350ULL * 10000000;

// The last-write and last-access times of a file as FILETIMEs.
std::pair<std::uint64_t, std::uint64_t> TimesOf(const QString& Path) {
    // The keyword struct is needed here: stat names both the type and the function called below.
    struct stat St {};
    // A file that cannot be read gives a pair of zeros. No expected pair is zero, so a missing
    // copy shows up as a failed comparison in the test that asked.
    if (::stat(QFile::encodeName(Path).constData(), &St) != 0)
        return {0, 0};
    // Nanoseconds become 100 ns steps by dividing by 100, dropping the remainder: half a second is
    // 500,000,000 ns, which gives 5,000,000, the fraction added in Written.
    const auto Of = [](const timespec& T) {
        return UnixEpoch + static_cast<std::uint64_t>(T.tv_sec) * 10000000 +
               static_cast<std::uint64_t>(T.tv_nsec) / 100;
    };
    // Last write comes first, then last access. The volumes below are built with Times(0,
    // Accessed, Written), so the expected pairs are written the other way round from the builder's
    // arguments.
    return {Of(St.st_mtim), Of(St.st_atim)};
}

// Makes a one-colour picture in memory. PNG loses nothing, so previewKinds can ask for exactly
// this colour at a pixel of the decoded image.
std::string Png(int Width, int Height) {
    QImage Image(Width, Height, QImage::Format_RGB32);
    Image.fill(QColor(10, 200, 30));
    // Declared before the buffer that writes into it, so it outlives the buffer's pointer to it.
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    Image.save(&Buffer, "PNG");
    return Bytes.toStdString();
}

// Makes content that is half repetitive and half noise, in blocks of 512 bytes that take turns.
// The seed is fixed, so the same size gives the same bytes. It starts with letters, a to g and
// then a again, which is the 61 62 63 64 65 66 67 61 that previewRunsOffTheWindowsThread looks for
// in the first hex row.
std::string Mixed(std::size_t Size) {
    std::string S(Size, '\0');
    std::uint32_t X = 7;
    for (std::size_t I = 0; I < Size; ++I) {
        // The generator steps for each byte, also in the letter blocks. The product overflows on
        // purpose: unsigned 32-bit arithmetic wraps, which is the generator's modulus.
        X = X * 1103515245 + 12345;
        // The letter follows from the offset in the whole string, not in the block: the third
        // block starts at 1024, and 1024 % 7 is 2, so it begins with c. Noise takes the top byte
        // of X, as the low bits of such a generator repeat after a short run.
        S[I] = (I / 512) % 2 == 0 ? static_cast<char>('a' + (I % 7)) : static_cast<char>(X >> 24);
    }
    return S;
}

// Holds the thread that extracts at the creation of a file whose path ends
// with HoldName until Release (at most 10 s); everything else goes through.
class TGateFileSystem final : public TForwardingFileSystem {
public:
    // Forwards to the native file system, so files that are not held are really written to disk.
    TGateFileSystem() : TForwardingFileSystem(NativeFileSystem()) {}

    // The end of the path to hold at; empty holds nothing. Wait reads it without the lock, so set
    // it before an extraction starts. It is compared as plain text: b.txt would also hold a path
    // ending in ab.txt.
    std::string HoldName;
    // Tells whether a thread has reached the gate since the last Reset. It stays true after
    // Release, so it does not mean that a thread is waiting now.
    bool Held() const { return FHeld; }
    // Opens the gate and leaves it open: later files with the same ending pass at once until
    // Reset.
    void Release() {
        {
            // The flag changes under the mutex. Otherwise the change could fall between a waiter's
            // look at the flag and its going to sleep, and the notification would be lost.
            std::lock_guard<std::mutex> Lock(FMutex);
            FReleased = true;
        }
        // Notified after the lock is dropped, so the woken thread can take the mutex straight
        // away.
        FChanged.notify_all();
    }
    // Closes the gate for another round. Call it when no thread is inside Wait: one that was
    // notified but has not looked at the flag yet would find it false again and go on waiting.
    void Reset() {
        std::lock_guard<std::mutex> Lock(FMutex);
        FReleased = false;
        FHeld = false;
    }

    std::unique_ptr<TTargetFolder> OpenTarget(const std::string& RootPath, const std::string& VolumePath,
                                              TTargetStatus& Status) override {
        // The qualified name calls the base's version; a plain call would come back to this
        // override and recurse.
        std::unique_ptr<TTargetFolder> Inner =
            TForwardingFileSystem::OpenTarget(RootPath, VolumePath, Status);
        // A failed open is passed on as it is, with Status as the inner call left it; there is no
        // folder to wrap.
        if (!Inner)
            return Inner;
        return std::make_unique<TFolder>(*this, std::move(Inner));
    }

private:
    // Wraps a target folder so that file creation goes through the gate first. It keeps a
    // reference to the gate, which therefore has to outlive the folders it handed out.
    class TFolder final : public TForwardingTargetFolder {
    public:
        TFolder(TGateFileSystem& Gate, std::unique_ptr<TTargetFolder> Inner)
            : TForwardingTargetFolder(std::move(Inner)), FGate(Gate) {}
        std::unique_ptr<TTargetFile> CreateFile(const TTargetPath& Path, TTargetStatus& Status) override {
            // Waiting comes before forwarding, so while the thread is held the file has not been
            // created by this call.
            FGate.Wait(std::string(Path.Text));
            return Next().CreateFile(Path, Status);
        }
        // The files written ahead by other threads are held the same way.
        std::unique_ptr<TTargetFile> CreateNewFile(const TTargetPath& Path, TTargetStatus& Status,
                                                   std::vector<std::string>* Made) override {
            FGate.Wait(std::string(Path.Text));
            return Next().CreateNewFile(Path, Status, Made);
        }
        // The further folder is wrapped too; handed out bare, it would let its files be created
        // past the gate.
        std::unique_ptr<TTargetFolder> OpenAnother() override {
            std::unique_ptr<TTargetFolder> Other = Next().OpenAnother();
            if (!Other)
                return nullptr;
            return std::make_unique<TFolder>(FGate, std::move(Other));
        }

    private:
        TGateFileSystem& FGate;
    };

    // Runs on the thread that creates the file and blocks it there. Paths that do not end in
    // HoldName return without touching the mutex or FHeld.
    void Wait(const std::string& Path) {
        // The length is tested before the subtraction below it: with HoldName b.txt and a path of
        // 3 characters, 3 - 5 would wrap to a huge position and compare would throw.
        if (HoldName.empty() || Path.size() < HoldName.size() ||
            Path.compare(Path.size() - HoldName.size(), HoldName.size(), HoldName) != 0)
            return;
        std::unique_lock<std::mutex> Lock(FMutex);
        // Set before the wait, which gives up the mutex while it sleeps: the window's thread can
        // then see Held and call Release.
        FHeld = true;
        // The predicate covers a Release that came before the wait as well as wake-ups without a
        // cause. The result is not looked at: after 10 s the file is created anyway, so a test
        // whose Release never comes fails on its checks and does not hang.
        FChanged.wait_for(Lock, std::chrono::seconds(10), [this] { return FReleased; });
    }

    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FReleased = false;
    // Atomic because Held reads it without the mutex. FReleased needs no such thing, being read
    // and written under FMutex.
    std::atomic<bool> FHeld{false};
};

// Finds a row by the text in the name column; the first match counts, and -1 means there is none.
// It looks at the directory listed now, so the tests move there with SelectNode first.
int RowOf(TfrmMain& Main, const QString& Name) {
    for (int Row = 0; Row < Main.ListModel().Count(); ++Row)
        if (Main.ListModel().CellText(Row, TEntryListModel::colName) == Name)
            return Row;
    return -1;
}

// The tests dereference the result without a check, so Name has to be in the current list.
const TOlvenPakEntry* EntryNamed(TfrmMain& Main, const QString& Name) {
    return Main.ListModel().Entry(RowOf(Main, Name));
}

// Gives one index per column for each name, the way a selection of whole rows looks to the model.
// The order of Names is kept, which lets a test hand rows over out of list order.
QModelIndexList RowIndexes(TfrmMain& Main, const QStringList& Names) {
    QModelIndexList Indexes;
    for (const QString& Name : Names)
        for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
            Indexes << Main.ListModel().index(RowOf(Main, Name), Column);
    return Indexes;
}

// No data gives an empty list, so a refused drag shows as a size of 0. A URL that is not local is
// kept in full, and the comparison then shows what it was.
QStringList LocalFiles(const QMimeData* Data) {
    QStringList Files;
    if (Data != nullptr)
        for (const QUrl& Url : Data->urls())
            Files << (Url.isLocalFile() ? Url.toLocalFile() : Url.toString());
    return Files;
}

// Makes the list's row Name current with the preview shown and waits for
// the pane to show it.
const TPreview& PreviewOf(TfrmMain& Main, const QString& Name) {
    // The spy is there before the row changes, because the signal may come during setCurrentIndex
    // itself. The check for an empty spy then avoids waiting for a signal that has already gone
    // by.
    QSignalSpy Shown(Main.pnlPreview, &TPreviewPane::PreviewShown);
    Main.livFileView->selectionModel()->setCurrentIndex(Main.ListModel().index(RowOf(Main, Name), 0),
                                                        QItemSelectionModel::ClearAndSelect);
    if (Shown.isEmpty())
        Shown.wait(10000);
    // This refers to what the pane holds, so read it before asking for the next preview. If the
    // wait ran out, it is whatever the pane shows by then, and the caller's comparison has to
    // notice.
    return Main.pnlPreview->Shown();
}

} // namespace

// Qt Test runs the private slots one by one in the order they are declared here, apart from init
// and cleanup, which it calls around each of them.
class TDesktopTest : public QObject, private TViewerTestBase {
    Q_OBJECT
private slots:
    // Set up anew for each test: the volumes written to FTemp by one test are not relied on by
    // another.
    void init() { SetUpTest(FixedNumbers); }
    void cleanup() { TearDownTest(); }

    void openHandsAnExtractedCopyToTheDesktop();
    void previewKinds();
    void previewReadsAtMostItsBound();
    void previewRunsOffTheWindowsThread();
    void previewToggleAndEmptyRows();
    void dragOutOffersExtractedCopies();
    void dragOutFailureOffersNothing();
    void extractionRunsOffTheWindowsThread();
    void droppedVolumeIsOpened();
    void entryProperties();
    void volumeProperties();
    void contextMenusAndEnterOpenAndShowProperties();
    void propertiesFromAnotherControlActOnTheCurrentRow();
};

// Follows one file from the list to the desktop: a double click and livFileViewOpen extract a copy
// into the scratch folder and pass its URL on. V records the URLs in Opened and stands in for the
// desktop's answer through DesktopOpens.
void TDesktopTest::openHandsAnExtractedCopyToTheDesktop() {
    const std::string Path = FTemp->Write("o.pak", Vol()
                                                       .Add(File("read me.txt", "hello desktop")
                                                                .Compressed()
                                                                .Attributes(0x21)
                                                                .Times(0, Accessed, Written))
                                                       .Add(File("gone.txt").Deleted())
                                                       .Add(Dir("d"))
                                                       .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    M.show();
    // The row's rectangle is asked for only once the window is on screen and laid out; the click
    // needs real coordinates.
    QVERIFY(QTest::qWaitForWindowExposed(&M));

    // A double click on a file row opens it.
    const QRect Rect = M.livFileView->visualRect(M.ListModel().index(RowOf(M, "read me.txt"), 0));
    QTest::mouseClick(M.livFileView->viewport(), Qt::LeftButton, Qt::NoModifier, Rect.center());
    QTest::mouseDClick(M.livFileView->viewport(), Qt::LeftButton, Qt::NoModifier, Rect.center());
    // Exactly one: the single click before it opened nothing, and the double click did not open
    // twice.
    QCOMPARE(V.Opened.size(), 1);
    const QString First = V.Opened[0].toLocalFile();
    QVERIFY(V.Opened[0].isLocalFile());
    // The slash at the end matters: without it a sibling folder whose name merely starts the same
    // would pass.
    QVERIFY2(First.startsWith(QString::fromStdString(M.ScratchFolder().Path()) + "/"), qPrintable(First));
    QCOMPARE(QFileInfo(First).fileName(), QStringLiteral("read me.txt"));
    // Compared before the content is read on the next line, since that read could move the access
    // time.
    QCOMPARE(TimesOf(First), std::make_pair(Written, Accessed));
    QCOMPARE(olven::test::ReadFileBytes(First.toStdString()), std::string("hello desktop"));
    // The private folder is the user's alone.
    QCOMPARE(QFileInfo(QString::fromStdString(M.ScratchFolder().Path())).permissions() & 0x0077,
             QFileDevice::Permissions());

    // Opening again hands out a new copy; the first stays where it was.
    M.livFileViewOpen(*EntryNamed(M, "read me.txt"));
    QCOMPARE(V.Opened.size(), 2);
    // The name is the same but the path is not, so a program that still has the first copy open is
    // not disturbed.
    QVERIFY(V.Opened[1].toLocalFile() != First);
    QVERIFY(Exists(First.toStdString()));

    // Directories and deletion markers have nothing to open.
    M.livFileViewOpen(*EntryNamed(M, "gone.txt"));
    M.livFileViewOpen(*EntryNamed(M, "d"));
    QCOMPARE(V.Opened.size(), 2);

    // The desktop refusing is an error, with the copy named, in the log and
    // in the box that offers Open With.
    V.DesktopOpens = false;
    M.livFileViewOpen(*EntryNamed(M, "read me.txt"));
    const QString Refused =
        QString::fromStdString(Format(str::DesktopOpenFailed, {V.Opened[2].toLocalFile().toStdString()}));
    QCOMPARE(V.OpenWithAsks, QStringList{Refused});
    QCOMPARE(M.Log().constLast(), QStringLiteral("Error: ") + Refused);
    // The refusal went to the Open With question alone, not to the error box as well.
    QVERIFY(V.Errors.isEmpty());
    QVERIFY(V.Messages.isEmpty());
    // The window is ready for the next extraction after a refusal.
    QVERIFY(M.btnExtractAll->isEnabled());

    // The copies go with the program, read-only ones too.
    QCOMPARE(QFileInfo(First).permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup),
             QFileDevice::Permissions());
    // Taken as a copy, since M and its scratch folder no longer exist after the reset below.
    const std::string Scratch = M.ScratchFolder().Path();
    V.Main.reset();
    QVERIFY(!Exists(Scratch));
}

// Walks through the kinds of preview with one file for each: text, images found by name and by
// content, hex, failed data and an empty file. The window is given a fixed size because the image
// checks depend on the width of the pane.
void TDesktopTest::previewKinds() {
    std::string Bytes256;
    // Each byte value once, in order. The file holds the run twice, 512 bytes, so the hex rows can
    // be predicted from their offsets.
    for (int I = 0; I < 256; ++I)
        Bytes256 += static_cast<char>(I);
    // In notes.txt the byte E9 is followed by a line break and so is not valid UTF-8; the preview
    // is expected to read it as é. The data of bad.txt claims to be zlib but starts with the bytes
    // 78 79: as a number that is 30841, which is not a multiple of 31 as a zlib header has to be,
    // so unpacking fails.
    const std::string Path =
        FTemp->Write("p.pak", Vol()
                                  .Add(File("notes.txt", "caf\xE9\r\nline 2\tend"))
                                  .Add(File("pic.png", Png(64, 32)).Compressed())
                                  .Add(File("pic.dat", Png(7, 5)))
                                  .Add(File("wide.png", Png(3000, 1000)))
                                  .Add(File("data.bin", Bytes256 + Bytes256))
                                  .Add(File("bad.txt", "abc").Stored("xyz!").Compression(2))
                                  .Add(File("empty.txt"))
                                  .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    M.show();
    M.resize(1000, 500);
    M.mmiPreview->trigger();
    QVERIFY(M.pnlPreview->isVisible());
    // The last width is the preview's. The test narrows it to 200 further down to force a new
    // picture.
    M.splFileView->setSizes({150, 350, 500});

    const TPreview& Text = PreviewOf(M, "notes.txt");
    QCOMPARE(Text.Kind, TPreview::pkText);
    QCOMPARE(Text.Text, QString::fromUtf8("caf\xC3\xA9\r\nline 2\tend"));
    // The note is empty when the whole file is shown; previewReadsAtMostItsBound has the other
    // case.
    QCOMPARE(Text.Note, QString());

    // By its name's extension, and by content without one.
    const TPreview& Image = PreviewOf(M, "pic.png");
    QCOMPARE(Image.Kind, TPreview::pkImage);
    QCOMPARE(Image.Picture.size(), QSize(64, 32));
    QCOMPARE(Image.Picture.pixelColor(3, 3), QColor(10, 200, 30));
    QCOMPARE(PreviewOf(M, "pic.dat").Picture.size(), QSize(7, 5));
    // A larger image is scaled down to the pane, keeping its shape.
    const TPreview& WideShown = PreviewOf(M, "wide.png");
    // Copied out, because the picture is replaced when the pane is resized below.
    const QSize Wide = WideShown.Picture.size();
    // Up to 30 pixels are allowed for frame and margins. In a pane 500 wide the picture has to be
    // 470 to 500 wide.
    QVERIFY2(Wide.width() <= M.pnlPreview->width() && Wide.width() >= M.pnlPreview->width() - 30,
             qPrintable(QString::number(Wide.width())));
    // The source is 3000 by 1000, three to one. The slack is for a height rounded to whole pixels:
    // at a width of 490 the height is 163, and 163 * 3 is 489, one off.
    QVERIFY(qAbs(Wide.height() * 3 - Wide.width()) <= 3);
    // A narrower pane gets the picture made anew for its size.
    QSignalSpy Refitted(M.pnlPreview, &TPreviewPane::PreviewShown);
    M.splFileView->setSizes({150, 650, 200});
    // The new picture is made after setSizes has returned, so its signal has to be waited for.
    QVERIFY(Refitted.wait(10000));
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkImage);
    const QSize Narrow = M.pnlPreview->Shown().Picture.size();
    QVERIFY2(Narrow.width() <= M.pnlPreview->width() && Narrow.width() >= M.pnlPreview->width() - 30,
             qPrintable(QString::number(Narrow.width())));

    const TPreview& Hex = PreviewOf(M, "data.bin");
    QCOMPARE(Hex.Kind, TPreview::pkHex);
    // 512 bytes make 32 rows of 16. Each row ends in a line break, so the split gives one more,
    // empty piece at the end.
    const QStringList Lines = Hex.Text.split('\n');
    QCOMPARE(Lines.size(), 32 + 1);
    QCOMPARE(Lines[0],
             QStringLiteral("00000000  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  ................"));
    QCOMPARE(Lines[4],
             QStringLiteral("00000040  40 41 42 43 44 45 46 47  48 49 4A 4B 4C 4D 4E 4F  @ABCDEFGHIJKLMNO"));
    // Row 31 starts at 31 * 16 = 496, which is 1F0. That lies 240 bytes into the second run, so
    // the row holds F0 to FF, shown as dots like the control characters of row 0.
    QCOMPARE(Lines[31],
             QStringLiteral("000001F0  F0 F1 F2 F3 F4 F5 F6 F7  F8 F9 FA FB FC FD FE FF  ................"));

    const TPreview& Bad = PreviewOf(M, "bad.txt");
    QCOMPARE(Bad.Kind, TPreview::pkFailed);
    QCOMPARE(Bad.Text, QStringLiteral("No preview: data error."));
    // A file without data is still text by its name, neither a failure nor an empty pane.
    QCOMPARE(PreviewOf(M, "empty.txt").Kind, TPreview::pkText);
    // The damaged file was reported in the pane alone: no error box and no log window came up for
    // it.
    QVERIFY(V.Errors.isEmpty());
    QVERIFY(V.LogShows.isEmpty());
}

void TDesktopTest::previewReadsAtMostItsBound() {
    // Each entry says it holds 20 MiB, but only a little over the preview's
    // bound is stored: a preview that read further would fail.
    const std::uint32_t Claimed = 20u << 20;
    // Ten bytes more than the limit, so that reading a little past it still works while reading on
    // towards the 20,971,520 claimed bytes would run out of data.
    const std::string Text(PreviewReadLimit + 10, 'a');
    // Zero bytes under a name that does not say text lead to the hex view, which has a smaller
    // limit of its own.
    const std::string Binary(PreviewReadLimit + 10, '\0');
    const std::string Path = FTemp->Write("b.pak", Vol()
                                                       .Add(File("big.txt", "").Stored(Text).Size(Claimed))
                                                       .Add(File("big.bin", "").Stored(Binary).Size(Claimed))
                                                       .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    M.show();
    M.mmiPreview->trigger();
    const TPreview& Text1 = PreviewOf(M, "big.txt");
    QCOMPARE(Text1.Kind, TPreview::pkText);
    // Each a is one byte and one character, so here the limit in bytes can be compared with the
    // length of the text.
    QCOMPARE(Text1.Text.size(), qsizetype(PreviewTextLimit));
    QCOMPARE(Text1.Note, QStringLiteral("The first 1,048,576 of 20,971,520 bytes"));
    const TPreview& Hex = PreviewOf(M, "big.bin");
    QCOMPARE(Hex.Kind, TPreview::pkHex);
    // One line break per row of 16 bytes: the 65,536 bytes named in the note make 4,096 rows.
    QCOMPARE(Hex.Text.count('\n'), qsizetype(PreviewHexLimit / 16));
    QCOMPARE(Hex.Note, QStringLiteral("The first 65,536 of 20,971,520 bytes"));
}

void TDesktopTest::previewRunsOffTheWindowsThread() {
    // As large as the preview reads, and half of it noise, so that making the preview takes long
    // enough for the checks on Busy to catch it at work.
    const std::string Content = Mixed(PreviewReadLimit);
    const std::string Path = FTemp->Write(
        "l.pak", Vol().Add(File("large.bin", Content).Compressed(1)).Add(File("small.txt", "s")).Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    M.show();
    M.mmiPreview->trigger();

    int Ticks = 0;
    QTimer Timer;
    connect(&Timer, &QTimer::timeout, [&] { ++Ticks; });
    // An interval of 0 fires each time the event loop comes round, so Ticks counts the loop's
    // turns.
    Timer.start(0);
    QSignalSpy Shown(M.pnlPreview, &TPreviewPane::PreviewShown);
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(RowOf(M, "large.bin"), 0),
                                                     QItemSelectionModel::ClearAndSelect);
    // Selecting returned before the preview was made; the event loop runs
    // while it is being made.
    QVERIFY(M.pnlPreview->Busy());
    // Nothing between the selection and this line runs the event loop, so a signal here would mean
    // that the preview was made inside setCurrentIndex.
    QCOMPARE(Shown.size(), 0);
    QVERIFY(Shown.wait(20000));
    QVERIFY2(Ticks > 0, "the event loop was blocked");
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkHex);
    QVERIFY(M.pnlPreview->Shown().Text.startsWith(QStringLiteral("00000000  61 62 63 64 65 66 67 61")));

    // Rows passed over while a preview is made are never shown: only the
    // last one asked for.
    Shown.clear();
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(RowOf(M, "small.txt"), 0),
                                                     QItemSelectionModel::ClearAndSelect);
    // The three selections follow one another without a turn of the event loop, so the two earlier
    // ones are out of date before a result can be delivered. The large file in the middle would
    // show itself by its signal.
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(RowOf(M, "large.bin"), 0),
                                                     QItemSelectionModel::ClearAndSelect);
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(RowOf(M, "small.txt"), 0),
                                                     QItemSelectionModel::ClearAndSelect);
    // Not busy is not enough by itself, nor is one signal: the pane has to be at rest with
    // something shown.
    QTRY_VERIFY_WITH_TIMEOUT(!M.pnlPreview->Busy() && Shown.size() >= 1, 20000);
    // Gives a late signal from a row passed over the time to arrive before the count is taken.
    QTest::qWait(50);
    QCOMPARE(Shown.size(), 1);
    QCOMPARE(M.pnlPreview->Shown().Text, QStringLiteral("s"));

    // Closing the window while a preview is being made waits for it.
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(RowOf(M, "large.bin"), 0),
                                                     QItemSelectionModel::ClearAndSelect);
    QVERIFY(M.pnlPreview->Busy());
    // M and the pane are gone from here on. The test passes if the destructor comes back while the
    // preview's thread still had work to do.
    V.Main.reset();
}

// Covers when the pane may show something: not while hidden, at once when switched on, and not for
// rows without data or a list without a current row.
void TDesktopTest::previewToggleAndEmptyRows() {
    const std::string Path = FTemp->Write("t.pak", Vol()
                                                       .Add(Dir("d", {File("in.txt", "inner")}))
                                                       .Add(File("a.txt", "alpha"))
                                                       .Add(File("x.txt").Deleted())
                                                       .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    M.show();
    // Hidden until asked for; F3 is its key.
    QVERIFY(!M.pnlPreview->isVisible());
    QVERIFY(!M.mmiPreview->isChecked());
    QCOMPARE(M.mmiPreview->shortcut(), QKeySequence(Qt::Key_F3));
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(RowOf(M, "a.txt"), 0),
                                                     QItemSelectionModel::ClearAndSelect);
    // Selecting a row with the pane hidden starts no work at all.
    QVERIFY(!M.pnlPreview->Busy());
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkNone);
    // Shown, it previews the current row at once.
    QSignalSpy Shown(M.pnlPreview, &TPreviewPane::PreviewShown);
    // Measured before the pane opens, since the pane takes its room from this width: about two
    // fifths, so a list 500 wide should give a pane of 200, give or take less than 20.
    const int ListWidth = M.livFileView->width();
    M.mmiPreview->trigger();
    QVERIFY(M.pnlPreview->isVisible());
    // It takes room from the list, not from the tree.
    QVERIFY2(qAbs(M.pnlPreview->width() - ListWidth * 2 / 5) < 20,
             qPrintable(QString::number(M.pnlPreview->width())));
    QVERIFY(Shown.wait(10000));
    QCOMPARE(M.pnlPreview->Shown().Text, QStringLiteral("alpha"));
    // A directory and a deletion marker show nothing; neither does a new
    // directory's list, until a row is chosen.
    QCOMPARE(PreviewOf(M, "d").Kind, TPreview::pkNone);
    // Going back to a.txt between the two empty cases makes sure that the next empty pane comes
    // from the marker's row and is not left over from the directory.
    QCOMPARE(PreviewOf(M, "a.txt").Text, QStringLiteral("alpha"));
    QCOMPARE(PreviewOf(M, "x.txt").Kind, TPreview::pkNone);
    QCOMPARE(PreviewOf(M, "a.txt").Text, QStringLiteral("alpha"));
    SelectNode(M, "d");
    // Read without waiting: the pane has to be empty as soon as another directory is listed, so
    // that it does not go on showing a file of the old one.
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkNone);
    M.mmiPreview->trigger();
    QVERIFY(!M.pnlPreview->isVisible());
}

// Calls mimeData directly, as a view does when a drag starts. The files are extracted before the
// call returns, and the data names them by URL.
void TDesktopTest::dragOutOffersExtractedCopies() {
    const std::string Path = FTemp->Write(
        "d.pak", Vol()
                     .Add(Dir("dir", {File("in.txt", "inner").Times(0, Accessed, Written),
                                      Dir("sub", {File("deep.bin", std::string(3000, 'd')).Compressed()})}))
                     .Add(File("top.txt", "top").Compressed().Times(0, Accessed, Written))
                     .Add(File("old.txt").Deleted())
                     .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    // The views drag; the list's rows in list order, each once.
    QVERIFY(M.livFileView->dragEnabled());
    QVERIFY(M.ListModel().flags(M.ListModel().index(0, 0)) & Qt::ItemIsDragEnabled);
    QCOMPARE(M.ListModel().supportedDragActions(), Qt::CopyAction);
    // Out of list order on purpose, with the deletion marker in between, and with an index for
    // each column: three names have to come out as two files, the directory first.
    QModelIndexList Rows = RowIndexes(M, {"top.txt", "old.txt", "dir"});
    // The caller owns what mimeData returns. In a real drag the view's QDrag would take it over.
    std::unique_ptr<QMimeData> Data(M.ListModel().mimeData(Rows));
    QVERIFY(Data);
    const QStringList Files = LocalFiles(Data.get());
    QCOMPARE(Files.size(), 2);
    QCOMPARE(QFileInfo(Files[0]).fileName(), QStringLiteral("dir"));
    QCOMPARE(QFileInfo(Files[1]).fileName(), QStringLiteral("top.txt"));
    // Both lie side by side in one folder, so one drag does not scatter its files.
    QCOMPARE(QFileInfo(Files[0]).absolutePath(), QFileInfo(Files[1]).absolutePath());
    QVERIFY(Files[0].startsWith(QString::fromStdString(M.ScratchFolder().Path()) + "/"));
    // The times first: reading the content may touch the access time.
    QCOMPARE(TimesOf(Files[1]), std::make_pair(Written, Accessed));
    QCOMPARE(TimesOf(Files[0] + "/in.txt"), std::make_pair(Written, Accessed));
    QCOMPARE(olven::test::ReadFileBytes(Files[1].toStdString()), std::string("top"));
    QCOMPARE(olven::test::ReadFileBytes((Files[0] + "/in.txt").toStdString()), std::string("inner"));
    QCOMPARE(olven::test::ReadFileBytes((Files[0] + "/sub/deep.bin").toStdString()), std::string(3000, 'd'));
    // The progress bar is back at its start once the extraction is over.
    QCOMPARE(M.prbExtract->value(), 0);
    // The marker's warning is shown as the extract commands show it.
    QCOMPARE(V.LogShows.size(), 1);
    QVERIFY(V.LogShows[0].startsWith("Warning: Entry is marked for deletion"));
    QVERIFY(V.Errors.isEmpty());

    // After the drop the copies stay, also when the same rows are dragged
    // again, and a tree node drags its directory.
    Data.reset();
    // Lets deletions that were put off until the event loop runs happen now, so that the checks on
    // the files below would notice them.
    QCoreApplication::processEvents();
    std::unique_ptr<QMimeData> Again(M.ListModel().mimeData(RowIndexes(M, {"top.txt"})));
    QCOMPARE(LocalFiles(Again.get()).size(), 1);
    // The same row gets a new path, as when a file is opened twice, so the copy from the first
    // drop is not overwritten.
    QVERIFY(LocalFiles(Again.get())[0] != Files[1]);
    SelectNode(M, "sub");
    std::unique_ptr<QMimeData> Node(
        M.TreeModel().mimeData(M.trvFileView->selectionModel()->selectedIndexes()));
    QCOMPARE(LocalFiles(Node.get()).size(), 1);
    // A node deeper in the tree keeps its parents' folders beneath the scratch folder, but only
    // the node itself is offered.
    QVERIFY(LocalFiles(Node.get())[0].endsWith("/dir/sub"));
    QCOMPARE(olven::test::ReadFileBytes((LocalFiles(Node.get())[0] + "/deep.bin").toStdString()),
             std::string(3000, 'd'));
    // Checked after two more drags, so neither of them cleared away the files of the first.
    for (const QString& File : Files)
        QVERIFY(Exists(File.toStdString()));
    QCOMPARE(olven::test::ReadFileBytes(Files[1].toStdString()), std::string("top"));

    // Only a deletion marker: nothing to offer, its warning in the log.
    SelectNode(M, "<root>");
    std::unique_ptr<QMimeData> None(M.ListModel().mimeData(RowIndexes(M, {"old.txt"})));
    // Null and not an empty object: Qt's item views start no drag when the model returns no data.
    QVERIFY(!None);
    QCOMPARE(V.LogShows.size(), 2);
    // The same marker gives the same text, whether other files were extracted with it or not.
    QCOMPARE(V.LogShows[1], V.LogShows[0]);
}

// One damaged file spoils the whole drag: a.txt can be extracted, yet it is not offered alone, so
// the drop target never gets part of a selection without a word.
void TDesktopTest::dragOutFailureOffersNothing() {
    const std::string Path =
        FTemp->Write("f.pak", Vol()
                                  .Add(File("a.txt", "aaa"))
                                  .Add(File("bad.txt", "abc").Stored("xyz!").Compression(2))
                                  .Add(File("b.txt", "b"))
                                  .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    std::unique_ptr<QMimeData> Data(M.ListModel().mimeData(RowIndexes(M, {"a.txt", "bad.txt"})));
    QVERIFY(!Data);
    // Reported once, although two files were asked for.
    QCOMPARE(V.Errors, QStringList{"data error."});
    // After the failure the commands are back and the window no longer counts as extracting.
    QVERIFY(M.btnExtractSel->isEnabled());
    QVERIFY(!M.Extracting());
}

void TDesktopTest::extractionRunsOffTheWindowsThread() {
    const std::string Path = FTemp->Write(
        "g.pak", Vol().Add(File("a.txt", "aaa")).Add(File("b.txt", "bbb")).Add(File("c.txt", "ccc")).Bytes());
    // Declared before the viewer, which uses it as its file system and so has to be destroyed
    // first.
    TGateFileSystem Gate;
    TViewer V({}, true, Gate);
    V.Open(Path);
    TfrmMain& M = *V.Main;

    // The extraction's thread is held at b.txt until the window's own timer
    // lets it go: only an event loop that keeps running gets there.
    Gate.HoldName = "b.txt";
    int Ticks = 0;
    bool ReleasedByTimer = false;
    QTimer Timer;
    // Release is called from a timer of the window's thread. If mimeData blocked the event loop,
    // the timer could not fire, the gate would open by itself after 10 s, and ReleasedByTimer
    // would still be false.
    connect(&Timer, &QTimer::timeout, [&] {
        if (++Ticks == 5 && Gate.Held()) {
            ReleasedByTimer = true;
            Gate.Release();
        }
    });
    Timer.start(1);
    // From the outside this call blocks until the files are there; inside, the event loop keeps
    // running, and that is where the timer fires.
    std::unique_ptr<QMimeData> Data(M.ListModel().mimeData(RowIndexes(M, {"a.txt", "b.txt", "c.txt"})));
    // Stopped so that it cannot tick into the second half, which releases the gate by other means.
    Timer.stop();
    QVERIFY(ReleasedByTimer);
    QCOMPARE(LocalFiles(Data.get()).size(), 3);
    // c.txt comes after the file that was held, so the extraction went on to its end once
    // released.
    QCOMPARE(olven::test::ReadFileBytes(LocalFiles(Data.get())[2].toStdString()), std::string("ccc"));

    // Esc while the thread is held stops it: no drag, nothing opened.
    for (const bool Drag : {true, false}) {
        // The gate was left open by the round before; without this the thread would run straight
        // through b.txt.
        Gate.Reset();
        // Used by the round with the drag, where the extraction reports progress. Stop is asked
        // for first and the gate opened second, so the thread already finds the request when it
        // goes on.
        M.Session().OnExtractProgress = [&] {
            M.actStopExtract->trigger();
            Gate.Release();
        };
        // Fires in the event loop that runs during the extraction, as the code between here and
        // there does not run one.
        QTimer::singleShot(0, &M, [&] {
            if (!Drag) {
                // The one file's creation is held: Esc comes without a progress call.
                M.actStopExtract->trigger();
                // Opens the gate 200 ms after the stop, so the request is made while the thread is
                // still held. Without it the thread would sit out the gate's 10 s.
                QTimer::singleShot(200, &M, [&] { Gate.Release(); });
            }
        });
        if (Drag) {
            std::unique_ptr<QMimeData> Stopped(
                M.ListModel().mimeData(RowIndexes(M, {"a.txt", "b.txt", "c.txt"})));
            QVERIFY(!Stopped);
        } else {
            M.livFileViewOpen(*EntryNamed(M, "b.txt"));
            // The copy was not finished, so the desktop was not asked to open it.
            QVERIFY(V.Opened.isEmpty());
        }
        QCOMPARE(M.StatusText(), QStringLiteral("Extraction stopped."));
        QVERIFY(!M.Extracting());
        QVERIFY(M.btnExtractAll->isEnabled());
    }
    // Stopping is the user's choice and brings up no error box.
    QVERIFY(V.Errors.isEmpty());
}

void TDesktopTest::droppedVolumeIsOpened() {
    // The entry inner.pak is there to be dragged out and dropped back onto the window further
    // down.
    const std::string First =
        FTemp->Write("first.pak", Vol().Add(Dir("one")).Add(File("inner.pak", "x")).Bytes());
    const std::string Second = FTemp->Write("second.pak", Vol().Add(Dir("two")).Add(Dir("three")).Bytes());
    TViewer V;
    V.Open(First);
    TfrmMain& M = *V.Main;
    M.show();
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    QVERIFY(M.acceptDrops());

    // Plays one drag onto the window and tells whether it was taken. Like a real drag it sends the
    // drop only if the window accepted the entry of the drag.
    const auto Drag = [&](const QList<QUrl>& Urls) {
        // May live on the stack: sendEvent delivers both events before it returns.
        QMimeData Data;
        Data.setUrls(Urls);
        const QPointF At(M.width() / 2, M.height() / 2);
        QDragEnterEvent Enter(At.toPoint(), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&M, &Enter);
        if (!Enter.isAccepted())
            return false;
        QDropEvent Drop(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&M, &Drop);
        // Lets work that the window put off until after the drop run while Data still exists.
        QCoreApplication::processEvents();
        return Drop.isAccepted();
    };
    // What is not a local file is refused and changes nothing.
    QVERIFY(!Drag({QUrl("https://example.invalid/x.pak")}));
    // A local path, but a folder; the next one is local and names no file at all. Both are refused
    // when the drag enters or at the drop.
    QVERIFY(!Drag({QUrl::fromLocalFile(QString::fromStdString(FTemp->Path()))}));
    QVERIFY(!Drag({QUrl::fromLocalFile(QString::fromStdString(FTemp->Path() + "/missing.pak"))}));
    QCOMPARE(M.edtFileName->text(), QString::fromStdString(First));

    // Nor is a copy of the window's own, let go over the window.
    std::unique_ptr<QMimeData> Out(M.ListModel().mimeData(RowIndexes(M, {"inner.pak"})));
    QCOMPARE(LocalFiles(Out.get()).size(), 1);
    // This copy is a local file that exists and ends in .pak, so what sets it apart from the
    // volume accepted below is that the window extracted it itself.
    QVERIFY(!Drag(Out->urls()));
    QCOMPARE(M.edtFileName->text(), QString::fromStdString(First));

    QVERIFY(Drag({QUrl::fromLocalFile(QString::fromStdString(Second))}));
    // Tried repeatedly, because the volume may be opened after the drop event has been answered.
    QTRY_COMPARE(M.edtFileName->text(), QString::fromStdString(Second));
    // The target folder is proposed anew from the volume's path without its extension: second.pak
    // gives second beside it.
    QCOMPARE(M.edtRootPath->text(), QString::fromStdString(FTemp->Path() + "/second"));
    // The root, two and three. Nothing is left of the first volume's tree, and the root is
    // selected.
    QCOMPARE(M.TreeModel().NodeCount(), 3);
    QCOMPARE(M.TreeModel().SelectedNode(), 0);
    // Two volumes have been opened by now with a single dialog.
    QCOMPARE(V.OpenDialogs, 1);
    QVERIFY(V.Errors.isEmpty());
}

// Reads the properties windows through Value, which finds a text by its label. The windows stay
// open beside each other, and V.PropertyWindows lists them in the order they were shown.
void TDesktopTest::entryProperties() {
    const std::string Path = FTemp->Write(
        "e.pak", Vol()
                     .Add(Dir("d", {File("a.txt", std::string(1000, 'a')).Compressed().Times(0, 0, Written)}))
                     .Add(File("bad.txt", "abc").Stored("xyz!").Compression(2))
                     .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    SelectNode(M, "d");
    M.ShowEntryProperties(*EntryNamed(M, "a.txt"));
    QCOMPARE(V.PropertyWindows.size(), 1);
    TdlgProperties& Dialog = *V.PropertyWindows[0];
    QCOMPARE(Dialog.windowTitle(), QStringLiteral("Properties of a.txt"));
    QCOMPARE(Dialog.Value("Path"), QStringLiteral("d\\a.txt"));
    QCOMPARE(Dialog.Value("Size"), QStringLiteral("1,000 byte(s)"));
    QCOMPARE(Dialog.Value("Compression"), QStringLiteral("2 (zlib)"));
    // The 5,000,000 steps of 100 ns at the end of Written appear as 500 milliseconds.
    QCOMPARE(Dialog.Value("Modified"), QStringLiteral("2020-01-02 03:04:05,500"));
    // The check runs only on request.
    QCOMPARE(Dialog.Value("Integrity"), QStringLiteral("not checked"));
    // Runs the event loop for a moment, in which a check started by the window itself would have
    // changed the text.
    QTest::qWait(20);
    QCOMPARE(Dialog.Value("Integrity"), QStringLiteral("not checked"));
    auto* Check = Dialog.findChild<QPushButton*>("btnCheck");
    QVERIFY(Check);
    // Set up before the click, so that even a quick result is recorded.
    QSignalSpy Done(&Dialog, &TdlgProperties::ValueComputed);
    Check->click();
    QVERIFY(Done.wait(10000));
    QCOMPARE(Dialog.Value("Integrity"), QStringLiteral("intact"));
    // The button can be used again after a check.
    QVERIFY(Check->isEnabled());

    // Damaged data: the test command's text; the window outlives the tree.
    SelectNode(M, "<root>");
    M.ShowEntryProperties(*EntryNamed(M, "bad.txt"));
    TdlgProperties& Bad = *V.PropertyWindows[1];
    // Closes the volume while its properties are open. The click below then has to read the
    // entry's data although the main window's tree is gone.
    M.mmiCloseClick(nullptr);
    QSignalSpy BadDone(&Bad, &TdlgProperties::ValueComputed);
    Bad.findChild<QPushButton*>("btnCheck")->click();
    QVERIFY(BadDone.wait(10000));
    QCOMPARE(Bad.Value("Integrity"), QStringLiteral("data error"));

    // A directory has no data to check.
    V.Open(Path);
    // The window from before the close still exists, so this one is the third, at index 2.
    M.ShowEntryProperties(*EntryNamed(M, "d"));
    QCOMPARE(V.PropertyWindows[2]->Value("Children read"), QStringLiteral("1"));
    // The button is left out altogether and not just disabled.
    QVERIFY(!V.PropertyWindows[2]->findChild<QPushButton*>("btnCheck"));
    // A label that the window does not have gives an empty text.
    QCOMPARE(V.PropertyWindows[2]->Value("Integrity"), QString());
}

void TDesktopTest::volumeProperties() {
    // Kept in a variable because the expected size and hash are worked out from the same builder
    // at the end.
    const Vol Built =
        Vol().Add(Dir("d", {File("a", "12345")})).Add(File("b", std::string(100000, 'b')).Compressed());
    const std::string Path = FTemp->Write("v.pak", Built.Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    // The root node stands for the volume.
    M.ShowEntryProperties(M.Volume().Root());
    QCOMPARE(V.PropertyWindows.size(), 1);
    TdlgProperties& Dialog = *V.PropertyWindows[0];
    QCOMPARE(Dialog.windowTitle(), QStringLiteral("Volume properties"));
    QCOMPARE(Dialog.Value("File"), QString::fromStdString(Path));
    QCOMPARE(Dialog.Value("Product"), QStringLiteral("$30563347"));
    // Counts files at all depths and leaves out directories: a inside d, and b.
    QCOMPARE(Dialog.Value("Files"), QStringLiteral("2"));
    QCOMPARE(Dialog.Value("File size"),
             QString::fromStdString(FormatNumber(Built.NaturalSize())) + QStringLiteral(" byte(s)"));
    QSignalSpy Done(&Dialog, &TdlgProperties::ValueComputed);
    // The hash is computed beside the window and may be ready already. Waiting for a signal that
    // has come and gone would only run into the timeout, so the test waits just while the text
    // says so.
    if (Dialog.Value("SHA-256") == QStringLiteral("computing..."))
        QVERIFY(Done.wait(10000));
    // The expected hash is taken over the bytes written to the file, not over the contents of its
    // entries.
    QCOMPARE(Dialog.Value("SHA-256"),
             QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(Built.Bytes()),
                                                          QCryptographicHash::Sha256)
                                     .toHex()));
    // Closing the window deletes it.
    Dialog.close();
    // The window is deleted a little later, from the event loop, which this macro keeps running.
    // Dialog must not be used any more.
    QTRY_VERIFY(V.PropertyWindows[0].isNull());
}

// Goes through the ways to open an entry or show its properties: both context menus, Enter and
// Alt+Enter. The counts in Opened and PropertyWindows grow through the test, so each check depends
// on the steps before it.
void TDesktopTest::contextMenusAndEnterOpenAndShowProperties() {
    const std::string Path = FTemp->Write("c.pak", Vol()
                                                       .Add(Dir("d", {File("in.txt", "in")}))
                                                       .Add(File("a.txt", "alpha"))
                                                       .Add(File("x").Deleted())
                                                       .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    // The window has to be active, or the focus and the key presses further down would not reach
    // the list.
    QVERIFY(ShowActive(M));
    QMenu* Shown = nullptr;
    // Takes the place of showing the menu, which would wait for a user. The menu is only noted;
    // the tests then trigger its actions directly.
    M.Hooks.PopupMenu = [&](QMenu& Menu, const QPoint&) { Shown = &Menu; };
    // Acts as a user's right click does: the button press moves the view to the row, then the
    // context menu event asks for the menu at the same spot.
    const auto RightClick = [&](QAbstractItemView* View, const QModelIndex& Index) {
        // Cleared first, so that the menu of an earlier click cannot pass for this one.
        Shown = nullptr;
        const QPoint At = View->visualRect(Index).center();
        QTest::mouseClick(View->viewport(), Qt::RightButton, Qt::NoModifier, At);
        QContextMenuEvent Event(QContextMenuEvent::Mouse, At, View->viewport()->mapToGlobal(At));
        QApplication::sendEvent(View->viewport(), &Event);
    };

    // Open for a file that has data and for a directory (which it enters),
    // Open With for such a file only.
    const struct {
        const char* Name;
        bool Opens, OpensWith;
    } Rows[] = {{"a.txt", true, true}, {"d", true, false}, {"x", false, false}};
    // The actions are shared by all rows and set when the menu comes up, so their state is read
    // right after each click.
    for (const auto& Row : Rows) {
        RightClick(M.livFileView, M.ListModel().index(RowOf(M, Row.Name), 0));
        QVERIFY(Shown == M.pmnFileList);
        QCOMPARE(M.pmiOpen->isEnabled(), Row.Opens);
        QCOMPARE(M.pmiOpenWith->isEnabled(), Row.OpensWith);
        QVERIFY(M.pmiProperties->isEnabled());
    }
    RightClick(M.livFileView, M.ListModel().index(RowOf(M, "d"), 0));
    M.pmiOpen->trigger();
    // Opening a directory goes into it within the window, and the desktop is not involved.
    QCOMPARE(ListNames(M), QStringList{"in.txt"});
    QVERIFY(V.Opened.isEmpty());
    SelectNode(M, "<root>");
    RightClick(M.livFileView, M.ListModel().index(RowOf(M, "a.txt"), 0));
    M.pmiOpen->trigger();
    QCOMPARE(V.Opened.size(), 1);
    QCOMPARE(olven::test::ReadFileBytes(V.Opened[0].toLocalFile().toStdString()), std::string("alpha"));
    // The actions work on the current row, which is still a.txt from the last right click.
    M.pmiProperties->trigger();
    QCOMPARE(V.PropertyWindows.size(), 1);
    QCOMPARE(V.PropertyWindows[0]->Value("Name"), QStringLiteral("a.txt"));

    // Enter on a file row opens it, as a double click does.
    M.livFileView->setFocus();
    QTest::keyClick(M.livFileView, Qt::Key_Return);
    QCOMPARE(V.Opened.size(), 2);
    // Alt+Enter shows the properties of the focused view's entry.
    QVERIFY(M.livFileView->hasFocus());
    // The same key with Alt must not open the file too; the count of opened files below stays at
    // 2.
    QTest::keyClick(M.livFileView, Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(V.PropertyWindows.size(), 2);
    QCOMPARE(V.PropertyWindows[1]->Value("Name"), QStringLiteral("a.txt"));
    QCOMPARE(V.Opened.size(), 2);

    // A tree node's properties; the root node's are the volume's.
    RightClick(M.trvFileView, M.TreeModel().IndexOfNode(1));
    // The tree has a menu of its own. Node 1 is the directory d, node 0 the root.
    QVERIFY(Shown == M.pmnFileTree);
    M.pmiDirProperties->trigger();
    QCOMPARE(V.PropertyWindows[2]->Value("Path"), QStringLiteral("d"));
    RightClick(M.trvFileView, M.TreeModel().IndexOfNode(0));
    M.pmiDirProperties->trigger();
    QCOMPARE(V.PropertyWindows[3]->windowTitle(), QStringLiteral("Volume properties"));
    QVERIFY(V.Errors.isEmpty());
}

void TDesktopTest::propertiesFromAnotherControlActOnTheCurrentRow() {
    TViewer V;
    V.Open(FTemp->Write("p.pak", Vol().Add(Dir("d")).Add(File("a.txt", "alpha")).Bytes()));
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(RowOf(M, "a.txt"), 0),
                                                     QItemSelectionModel::ClearAndSelect);
    // Neither view has the focus: the list's current row, as on Windows.
    M.edtRootPath->setFocus();
    // Makes sure that the focus really moved; otherwise the list could still have it and the test
    // would prove nothing.
    QVERIFY(M.edtRootPath->hasFocus());
    M.mmiEntryProperties->trigger();
    QCOMPARE(V.PropertyWindows.size(), 1);
    QCOMPARE(V.PropertyWindows[0]->Value("Name"), QStringLiteral("a.txt"));
    // From the tree, its selected node: the root's are the volume's.
    M.trvFileView->setFocus();
    // No node has been chosen since the volume was opened, so the selected one is the root. The
    // list's current row is still a.txt, so it is the focus that decides here.
    M.mmiEntryProperties->trigger();
    QCOMPARE(V.PropertyWindows.size(), 2);
    QCOMPARE(V.PropertyWindows[1]->windowTitle(), QStringLiteral("Volume properties"));
    QVERIFY(V.Errors.isEmpty());
}

// Supplies main with a QApplication and runs the slots of the class. The moc file is included
// below because a class with Q_OBJECT that is defined in a source file needs its generated code in
// the same unit.
QTEST_MAIN(TDesktopTest)
#include "DesktopTest.moc"
