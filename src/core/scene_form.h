// A scene as bytes, so that it can move to another process (pickling) and come back whole: the
// drawn tree, the groups still open and every shared buffer the nodes hold. The layout and the
// limits of the reader are described at the top of scene_form.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/scene.h"

namespace kestrine::core {

// The revision of the byte layout. Any change to the layout changes it; a reader accepts its
// own revision only.
inline constexpr uint32_t kSceneFormVersion = 2;

// The form of `scene`, font files stored once each by content however many runs use them.
std::vector<uint8_t> write_scene_form(const Scene& scene);

// Whether the renderers can open the face of a font file. The scene model cannot open fonts
// (the text library builds on it), so the reader asks its caller.
using FontOpens = std::function<bool(const FontData&)>;

// The scene that `form` describes. Throws ValueError, with the byte offset where reading
// stopped, for anything but a complete form of this revision: wrong magic or revision,
// truncated, out-of-range tags or references, a face that `font_opens` refuses, groups deeper
// than kMaxGroupDepth, or bytes after the end. Apart from opening each face once, its work and
// memory are proportional to the size of `form`.
Scene read_scene_form(std::span<const uint8_t> form, const FontOpens& font_opens);

}  // namespace kestrine::core
