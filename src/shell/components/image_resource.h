#pragma once
// An image the page made, kept as a GdkPixbuf for menus and status icons.

#include "base/glib_owned.h"
#include "shell/components/resource_table.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tavrin::shell {

class ImageResource final : public ShellResource {
public:
    explicit ImageResource(base::GObjectPtr<GdkPixbuf> pixbuf)
        : m_pixbuf(std::move(pixbuf))
    {
    }
    [[nodiscard]] GdkPixbuf* pixbuf() const
    {
        return m_pixbuf.get();
    }

private:
    base::GObjectPtr<GdkPixbuf> m_pixbuf;
};

} // namespace tavrin::shell
