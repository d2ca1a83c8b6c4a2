/*
 * Moves file names out of and into the window in the shell's CF_HDROP form. For a drag out,
 * CreateFileDataObject wraps the paths in a reference-counted COM object, and DragFilesOut runs
 * the drag with a drop source on its own stack; a target that calls GetData gets a new memory
 * block built from the paths. For a drop in, DroppedFiles reads the names from the handle and
 * leaves the handle to its caller.
 */
#include "DragDrop.h"

#include <shlobj.h>

#include <atomic>
#include <cstring>

namespace olven::viewer::win32 {

namespace {

// A DROPFILES block with the paths, each with its zero, and the closing zero.
HGLOBAL FileDropMemory(const std::vector<std::wstring>& Paths) {
    // Counted in characters, with one zero after each path and one more at the end. For C:\a and
    // C:\bc that is 1 + 5 + 6 = 12 characters, or 24 bytes after the 20 of DROPFILES.
    std::size_t Characters = 1;
    for (const std::wstring& Path : Paths)
        Characters += Path.size() + 1;
    const std::size_t Bytes = sizeof(DROPFILES) + Characters * sizeof(wchar_t);
    // GetData hands this on as TYMED_HGLOBAL, which calls for moveable memory; the zero fill
    // leaves the header fields that are not set below at 0.
    HGLOBAL Memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, Bytes);
    if (Memory == nullptr)
        return nullptr;
    auto* Block = static_cast<unsigned char*>(::GlobalLock(Memory));
    if (Block == nullptr) {
        ::GlobalFree(Memory);
        return nullptr;
    }
    auto* Header = reinterpret_cast<DROPFILES*>(Block);
    Header->pFiles = sizeof(DROPFILES);
    Header->fWide = TRUE;
    auto* Names = reinterpret_cast<wchar_t*>(Block + sizeof(DROPFILES));
    for (const std::wstring& Path : Paths) {
        // The copy takes the path's own zero along, hence the + 1 here and in the step to the next
        // name.
        std::memcpy(Names, Path.c_str(), (Path.size() + 1) * sizeof(wchar_t));
        Names += Path.size() + 1;
    }
    *Names = L'\0';
    ::GlobalUnlock(Memory);
    return Memory;
}

// QueryInterface of an object that is IUnknown and the one interface Own.
template <class TInterface> HRESULT AnswerQuery(TInterface* Self, REFIID Id, REFIID Own, void** Object) {
    if (Object == nullptr)
        return E_POINTER;
    if (IsEqualIID(Id, IID_IUnknown) || IsEqualIID(Id, Own)) {
        *Object = Self;
        // A successful QueryInterface gives its caller a reference of its own to release.
        Self->AddRef();
        return S_OK;
    }
    *Object = nullptr;
    return E_NOINTERFACE;
}

// Holds a copy of the paths and offers them in one format, CF_HDROP in global memory; other
// requests are refused with the code for the field that did not fit.
class TFileDataObject final : public IDataObject {
public:
    explicit TFileDataObject(std::vector<std::wstring> Paths) : FPaths(std::move(Paths)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Id, void** Object) override {
        return AnswerQuery<IDataObject>(this, Id, IID_IDataObject, Object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FReferences; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local, because the members are gone after delete this.
        const ULONG Left = --FReferences;
        if (Left == 0)
            delete this;
        return Left;
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* Format, STGMEDIUM* Medium) override {
        if (Format == nullptr || Medium == nullptr)
            return E_INVALIDARG;
        const HRESULT Offered = QueryGetData(Format);
        if (Offered != S_OK)
            return Offered;
        // A new block for each request: with pUnkForRelease null, the receiver owns it and frees
        // it with ReleaseStgMedium.
        HGLOBAL Memory = FileDropMemory(FPaths);
        if (Memory == nullptr)
            return E_OUTOFMEMORY;
        Medium->tymed = TYMED_HGLOBAL;
        Medium->hGlobal = Memory;
        Medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* Format) override {
        if (Format == nullptr)
            return E_INVALIDARG;
        if (Format->cfFormat != CF_HDROP)
            return DV_E_FORMATETC;
        // tymed is a set of bits, so a caller that also takes other media is still served.
        if ((Format->tymed & TYMED_HGLOBAL) == 0)
            return DV_E_TYMED;
        if (Format->dwAspect != DVASPECT_CONTENT)
            return DV_E_DVASPECT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* Out) override {
        if (Out != nullptr)
            Out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD Direction, IEnumFORMATETC** Enumerator) override {
        if (Direction != DATADIR_GET)
            return E_NOTIMPL;
        FORMATETC Formats[] = {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
        return ::SHCreateStdEnumFmtEtc(1, Formats, Enumerator);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // Private, so that the object cannot be put on the stack or deleted directly; Release ends it.
    ~TFileDataObject() = default;
    // Starts at 1, the reference CreateFileDataObject passes to its caller.
    std::atomic<ULONG> FReferences{1};
    std::vector<std::wstring> FPaths;
};

class TDropSource final : public IDropSource {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Id, void** Object) override {
        return AnswerQuery<IDropSource>(this, Id, IID_IDropSource, Object);
    }
    // Lives on the stack of the drag; the counts only keep COM's rules.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Asked repeatedly during the drag. Esc wins over a released button; the drop comes once
    // neither the left nor the right button is down.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL Escape, DWORD Keys) override {
        if (Escape)
            return DRAGDROP_S_CANCEL;
        if ((Keys & (MK_LBUTTON | MK_RBUTTON)) == 0)
            return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

} // namespace

IDataObject* CreateFileDataObject(const std::vector<std::wstring>& Paths) {
    return new TFileDataObject(Paths);
}

bool DragFilesOut(IDataObject& Data) {
    TDropSource Source;
    DWORD Effect = DROPEFFECT_NONE;
    return ::DoDragDrop(&Data, &Source, DROPEFFECT_COPY, &Effect) == DRAGDROP_S_DROP;
}

std::vector<std::wstring> DroppedFiles(HDROP Drop) {
    std::vector<std::wstring> Files;
    const UINT Count = ::DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT I = 0; I < Count; ++I) {
        // The length comes without the closing zero, so the buffer gets one character more and the
        // resize takes it off again: a name of 10 characters is read into 11.
        const UINT Length = ::DragQueryFileW(Drop, I, nullptr, 0);
        std::wstring Name(Length + 1, L'\0');
        ::DragQueryFileW(Drop, I, Name.data(), Length + 1);
        Name.resize(Length);
        Files.push_back(std::move(Name));
    }
    return Files;
}

} // namespace olven::viewer::win32
