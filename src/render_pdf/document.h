// The PDF document builder: one page, its resources, and the tagging and metadata of a document.
//
// Why it is built this way. A scene is one page of vector drawing, so the document is written
// front to back into one buffer: images and forms become objects the moment they are complete,
// and what can only be written once everything is known (font subsets, the page's content and
// resources, the structure tree, the catalog) follows at the end, before the cross-reference
// table. Fonts are the one thing held back: a subset needs every glyph of the page, so a font
// reserves its object number when first used and is subset and written by finish(). Resources
// are numbered per kind in the document (/F0 fonts, /I0 images, /X0 forms, /G0 graphics states,
// /S0 shadings) and each content stream lists the ones it names. Nothing is shared with other
// documents, so several documents can be built on different threads at once. Numbers are
// written without exponents, strings from user text as escaped or UTF-16 text strings, and every
// name object that comes from data (font names) is reduced to letters, digits and - _ . first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/scene.h"
#include "render_pdf/content_stream.h"
#include "render_pdf/font_embed.h"
#include "render_pdf/object_writer.h"

namespace kestrine::pdf {

class Surface;
struct Shading;

// One element of the structure tree: its type, its alternate text, and the marked-content
// sequences of the page it holds.
struct StructureElement {
  std::string type;  // a standard structure type such as "Figure"
  std::optional<std::string> alt;
  std::vector<uint32_t> marked_content;
};

// A soft mask: the alpha of form `form` of the document (the luminosity of a gray group's, with
// `luminosity`) limits what is painted.
struct SoftMask {
  uint32_t form = 0;
  bool luminosity = false;
  auto operator<=>(const SoftMask&) const = default;
};

// The entries of an ExtGState: what is given is set, the rest left as it is.
struct GraphicsState {
  std::optional<float> fill_opacity;
  std::optional<float> stroke_opacity;
  std::optional<std::string> blend_mode;  // a PDF blend mode name such as "Multiply"
  std::optional<SoftMask> mask;
  auto operator<=>(const GraphicsState&) const = default;
};

// How a form is composited: as part of the content that draws it, or on its own first as an
// isolated transparency group (in DeviceGray for a luminosity mask).
enum class FormGroup : uint8_t { None, Isolated, IsolatedGray };

struct Metadata {
  std::optional<std::string> title;
  std::optional<std::string> producer;
  std::optional<std::string> language;  // a language tag such as "en"
};

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Starts the page, `width` x `height` points (both positive and finite), and returns its
  // surface: origin at the top-left corner, y pointing down, one unit per point.
  Surface& start_page(float width, float height);

  // A new font of `font`'s face (Panic when it cannot be read); callers keep one per font.
  uint32_t add_font(const core::FontData& font);
  EmbeddedFont& font(uint32_t index) { return *fonts_[index].font; }
  // A new image of `rgba` (width x height straight-alpha pixels, width * height * 4 bytes).
  uint32_t add_image(const uint8_t* rgba, uint32_t width, uint32_t height);
  // Writes `stream` as a form of bounding box `bbox` in its own space, composited as `group`
  // says.
  uint32_t add_form(const ContentStream& stream, const Rect& bbox, FormGroup group);
  // A new shading of `shading`.
  uint32_t add_shading(const Shading& shading);
  // The graphics state of `state`, made on first use.
  uint32_t graphics_state(const GraphicsState& state);
  // The graphics state that sets the fill and stroke opacities given.
  uint32_t opacity_state(std::optional<float> fill, std::optional<float> stroke);

  void set_structure_tree(std::vector<StructureElement> elements);
  void set_metadata(Metadata metadata);

  // Serialises the document. Throws SerializationFailure when it cannot be written.
  std::string finish();

 private:
  struct FontEntry {
    std::unique_ptr<EmbeddedFont> font;
    ObjectId object;
  };

  // Appends the /Resources dictionary of what `use` names.
  void append_resources(std::string& out, const ResourceUse& use) const;
  // Appends the entries of the ExtGState dictionary of `state`.
  void append_state_entries(std::string& out, const GraphicsState& state) const;
  // Writes the structure tree and returns its root.
  ObjectId write_structure_tree(ObjectId page);

  ObjectWriter writer_;
  ObjectId pages_;
  ObjectId page_;
  float width_ = 0;
  float height_ = 0;
  std::unique_ptr<Surface> surface_;
  std::vector<FontEntry> fonts_;
  std::vector<ObjectId> images_;
  std::vector<ObjectId> forms_;
  std::vector<ObjectId> shadings_;
  std::vector<GraphicsState> states_;
  std::map<GraphicsState, uint32_t> state_index_;
  std::vector<StructureElement> structure_;
  Metadata metadata_;
};

// Sets the fill opacity of `stream` to `opacity` through a graphics state of `document`, unless
// the stream knows it to be that already.
void set_fill_opacity(Document& document, ContentStream& stream, float opacity);

}  // namespace kestrine::pdf
