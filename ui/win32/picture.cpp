/*
 * Decodes a JPEG resource into a 32-bit bitmap. The resource's bytes pass through a WIC stream,
 * decoder, first frame and format converter, and the converter writes its pixels straight into a
 * DIB section. A failing step is traced and ends the work with null, the interfaces obtained so
 * far being released on the way out.
 */
#include "picture.h"

#include <wincodec.h>

#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk {

namespace {

// Holds one COM reference and releases it at the end of the scope. Taking its address hands out
// the raw pointer to be filled, without releasing an earlier one, so each is filled once. It must
// not be copied, or the reference would be released twice.
template <typename T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p != nullptr) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// True on failure, so that a chain of these joined by || stops at the first failing step and later
// steps never use a null interface.
bool Failed(HRESULT result, const char* what) {
    if (SUCCEEDED(result)) return false;
    DebugTrace(trace_texts::PictureStepFailed(what, static_cast<unsigned long>(result)));
    return true;
}

}  // namespace

HBITMAP LoadJpegPicture(HINSTANCE instance, int resourceId) {
    HRSRC found = ::FindResourceA(instance, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10));
    HGLOBAL loaded = found != nullptr ? ::LoadResource(instance, found) : nullptr;
    auto* bytes = static_cast<BYTE*>(loaded != nullptr ? ::LockResource(loaded) : nullptr);
    // The bytes belong to the loaded module, so there is nothing to free here.
    if (bytes == nullptr) {
        DebugTrace(trace_texts::PictureMissing(resourceId));
        return nullptr;
    }
    const DWORD size = ::SizeofResource(instance, found);

    Released<IWICImagingFactory> factory;
    Released<IWICStream> stream;
    Released<IWICBitmapDecoder> decoder;
    Released<IWICBitmapFrameDecode> frame;
    Released<IWICFormatConverter> converter;
    // The stream reads the resource's memory in place, which lasts as long as the module is
    // loaded. Whatever the JPEG's own pixel format, the converter delivers four bytes a pixel,
    // matching the bitmap below.
    if (Failed(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&factory)),
               trace_texts::kWicFactory) ||
        Failed(factory->CreateStream(&stream), trace_texts::kWicStream) ||
        Failed(stream->InitializeFromMemory(bytes, size), trace_texts::kWicStream) ||
        Failed(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnLoad,
                                                &decoder),
               trace_texts::kWicDecoder) ||
        Failed(decoder->GetFrame(0, &frame), trace_texts::kWicFrame) ||
        Failed(factory->CreateFormatConverter(&converter), trace_texts::kWicConverter) ||
        Failed(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                                     nullptr, 0, WICBitmapPaletteTypeCustom),
               trace_texts::kWicConversion))
        return nullptr;

    UINT width = 0, height = 0;
    if (Failed(converter->GetSize(&width, &height), trace_texts::kWicSize)) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr) {
        DebugTrace(trace_texts::kCreateDibSection + LastErrorText());
        return nullptr;
    }
    // Rows of four-byte pixels already meet the bitmap's four-byte alignment and need no padding:
    // 100 pixels take 400 bytes.
    const UINT stride = width * 4;
    if (Failed(converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(pixels)),
               trace_texts::kWicPixels)) {
        ::DeleteObject(bitmap);
        return nullptr;
    }
    // The caller owns the bitmap and frees it with DeleteObject.
    return bitmap;
}

}  // namespace tamrisk
