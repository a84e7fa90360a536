// Images from raw RGBA pixels or from encoded bytes (any format GdkPixbuf
// reads), their pixels and size, and their PNG encoding.

#include "base/glib_owned.h"
#include "shell/components/component_operations.h"
#include "shell/components/image_resource.h"

#include <cstring>
#include <glib.h>

namespace tavrin::shell {

namespace {

// Caps each side at 8192, so width * height * 4 is at most 268,435,456. That fits the int64
// product and the int casts used for the GdkPixbuf size and row stride.
constexpr std::int64_t k_largest_side = 8192;
// Red, green, blue and alpha, one byte each.
constexpr int k_rgba_channels = 4;

// Takes ownership of the GError and frees it on return. A null error, or one without a message,
// gives "unknown error".
std::string error_text(GError* error)
{
    base::GErrorPtr const owner(error);
    return owner && owner->message != nullptr ? owner->message : "unknown error";
}

// Wraps the pixbuf in an ImageResource whose GObjectPtr takes over the caller's reference, adds it
// to the host's resource table and returns what the table answers.
OperationResult keep(OperationCall& call, GdkPixbuf* pixbuf)
{
    return call.host.resources().add(std::make_shared<ImageResource>(base::GObjectPtr<GdkPixbuf>(pixbuf)));
}

// Rows must be tightly packed: the row stride given to GdkPixbuf is width * 4. A 2 by 3 image
// therefore needs exactly 24 bytes, top row first.
OperationResult from_rgba(OperationCall& call)
{
    auto const width = TRY(call.integer("width", 1, k_largest_side));
    auto const height = TRY(call.integer("height", 1, k_largest_side));
    auto pixels = TRY(call.bytes("rgba"));
    // Checked before any pixbuf exists, because GdkPixbuf would read width * height * 4 bytes
    // whatever the buffer holds.
    if (pixels.size() != static_cast<std::size_t>(width * height * k_rgba_channels)) {
        return std::unexpected("The rgba of " + call.call.name() + " must hold 4 bytes for each of the "
            + std::to_string(width) + " by " + std::to_string(height) + " pixels");
    }
    // g_bytes_new copies the pixels, and the pixbuf keeps its own reference to the GBytes, so
    // releasing this local reference at return leaves the image intact.
    base::GBytesPtr const bytes(g_bytes_new(pixels.data(), pixels.size()));
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
        static_cast<int>(height), static_cast<int>(width) * k_rgba_channels);
    return keep(call, pixbuf);
}

// The loader works out the format from the bytes themselves; no format name is passed.
OperationResult from_bytes(OperationCall& call)
{
    auto const encoded = TRY(call.bytes("bytes"));
    base::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    // Closed in every case: a loader left open complains when it goes.
    GError* error = nullptr;
    bool const written = gdk_pixbuf_loader_write(loader.get(), encoded.data(), encoded.size(), &error) != FALSE;
    // The error is passed to close only after a good write: a GError already set by the write must
    // not be written again.
    bool const closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr) != FALSE;
    if (!written || !closed) {
        return std::unexpected("The bytes are not an image: " + error_text(error));
    }
    // The loader keeps ownership of this pixbuf, so it gets its own reference below before the
    // loader is released at return.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr) {
        return std::unexpected(std::string("The bytes are not an image"));
    }
    return keep(call, GDK_PIXBUF(g_object_ref(pixbuf)));
}

// The image named by the "id" argument.
ArgResult<std::shared_ptr<ImageResource>> image(OperationCall const& call)
{
    return call.resource<ImageResource>("id", "image");
}

// Row by row without the padding GdkPixbuf may keep at each row's end.
OperationResult rgba(OperationCall& call)
{
    auto const found = TRY(image(call));
    // Gives a 4-channel copy: an image without alpha gets fully opaque alpha, and FALSE keeps
    // every colour opaque. The loops below can then count 4 bytes per pixel.
    base::GObjectPtr<GdkPixbuf> const pixbuf(gdk_pixbuf_add_alpha(found->pixbuf(), FALSE, 0, 0, 0));
    auto const width = static_cast<std::size_t>(gdk_pixbuf_get_width(pixbuf.get()));
    auto const height = static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf.get()));
    // Rows start stride bytes apart. With width 3 only 12 bytes of each row are pixels; a stride
    // of 16 leaves 4 bytes that are skipped.
    auto const stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
    guint8 const* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    // One JSON number per byte, so a 3 by 2 image yields 24 numbers in row order.
    nlohmann::json out = nlohmann::json::array();
    for (std::size_t row = 0; row < height; ++row) {
        guint8 const* line = pixels + row * stride;
        for (std::size_t i = 0; i < width * k_rgba_channels; ++i) {
            out.push_back(line[i]);
        }
    }
    return out;
}

OperationResult size(OperationCall& call)
{
    auto const found = TRY(image(call));
    return nlohmann::json { { "width", gdk_pixbuf_get_width(found->pixbuf()) },
        { "height", gdk_pixbuf_get_height(found->pixbuf()) } };
}

// Base64 text, ready for a data: address in the page.
OperationResult png(OperationCall& call)
{
    // The pixbuf is encoded as PNG into a newly allocated buffer; on failure the error is set and
    // its text is returned.
    auto const found = TRY(image(call));
    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(found->pixbuf(), &buffer, &length, "png", &error, nullptr)) {
        return std::unexpected("The image cannot be encoded: " + error_text(error));
    }
    // Frees the PNG buffer on every return after this point; the base64 text is copied into the
    // result before its own holder frees it.
    base::GCharPtr const encoded_owner(buffer);
    base::GCharPtr const base64(g_base64_encode(reinterpret_cast<guchar const*>(buffer), length));
    return std::string(base64.get());
}

// The names find_operation matches after the "images." prefix.
constexpr OperationEntry k_operations[] = {
    { "from_rgba", &from_rgba },
    { "from_bytes", &from_bytes },
    { "rgba", &rgba },
    { "size", &size },
    { "png", &png },
};

} // namespace

std::span<OperationEntry const> images_operations()
{
    return k_operations;
}

} // namespace tavrin::shell
