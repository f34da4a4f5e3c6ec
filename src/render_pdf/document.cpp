/*
 * Builds a one-page PDF through an object writer. Object numbers are reserved as things are added,
 * and indices into per-kind tables are handed out. Images, forms and shadings are written the
 * moment they are added. Graphics states are only collected and deduplicated, then written inline
 * into each resource dictionary that names them. finish() needs start_page() to have been called,
 * and writes the page content, the font subsets, the page tree, the info and the catalog. It then
 * hands the catalog and info to the writer's trailer.
 */
#include "render_pdf/document.h"

#include <cmath>

#include "render_pdf/image_embed.h"
#include "render_pdf/shading.h"
#include "render_pdf/surface.h"
#include "render_pdf/syntax.h"
#include "util/errors.h"

namespace kestrine::pdf {
namespace {

constexpr int kOpacityDecimals = 4;
constexpr int kBoxDecimals = 3;
constexpr double kBoxUnits = 1000;  // 10^kBoxDecimals

// A box rounded outward, so that it still holds everything it bounds.
void append_box(std::string& out, const Rect& box) {
  out += '[';
  // Box bounds go outward to the next thousandth: x0 = 1.23456 becomes floor(1234.56) / 1000 =
  // 1.234, and x1 = 1.23401 becomes ceil(1234.01) / 1000 = 1.235.
  append_number(out, std::floor(box.x0 * kBoxUnits) / kBoxUnits, kBoxDecimals);
  out += ' ';
  append_number(out, std::floor(box.y0 * kBoxUnits) / kBoxUnits, kBoxDecimals);
  out += ' ';
  append_number(out, std::ceil(box.x1 * kBoxUnits) / kBoxUnits, kBoxDecimals);
  out += ' ';
  append_number(out, std::ceil(box.y1 * kBoxUnits) / kBoxUnits, kBoxDecimals);
  out += ']';
}

}  // namespace

// Both numbers are taken before anything is written, because the page and the page tree refer to
// each other and the catalog refers to the tree.
Document::Document() : pages_(writer_.reserve()), page_(writer_.reserve()) {}

Document::~Document() = default;

Surface& Document::start_page(float width, float height) {
  // A second call throws, so each document has exactly one surface and one page.
  if (surface_) throw Panic("a PDF document holds one page");
  width_ = width;
  height_ = height;
  surface_ = std::make_unique<Surface>(*this, width, height);
  return *surface_;
}

uint32_t Document::add_font(const core::FontData& font) {
  const auto index = static_cast<uint32_t>(fonts_.size());
  // Only the object number is taken now; entry.font->write() fills it in during finish(). The
  // returned index is the font's place in fonts_ and its /F name.
  fonts_.push_back({std::make_unique<EmbeddedFont>(font, index), writer_.reserve()});
  return index;
}

uint32_t Document::add_image(const uint8_t* rgba, uint32_t width, uint32_t height) {
  images_.push_back(write_image(writer_, rgba, width, height));
  return static_cast<uint32_t>(images_.size() - 1);
}

// Every font, image, form, state and shading the stream names must already be in the document's
// tables, because append_resources looks up their objects here.
uint32_t Document::add_form(const ContentStream& stream, const Rect& bbox, FormGroup group) {
  std::string entries = "/Type/XObject/Subtype/Form/BBox";
  append_box(entries, bbox);
  // Isolated: the group is composited on a transparent backdrop of its own, then painted. A
  // luminosity mask is measured in the group's colour space, which must then be named.
  if (group == FormGroup::Isolated) entries += "/Group<</Type/Group/S/Transparency/I true>>";
  // With FormGroup::None no /Group entry is written, so the form composites as part of whatever
  // content draws it.
  if (group == FormGroup::IsolatedGray) {
    entries += "/Group<</Type/Group/S/Transparency/CS/DeviceGray/I true>>";
  }
  append_resources(entries, stream.resources());
  const ObjectId id = writer_.reserve();
  const std::string& text = stream.text();
  writer_.write_stream(id, entries, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       true);
  forms_.push_back(id);
  return static_cast<uint32_t>(forms_.size() - 1);
}

uint32_t Document::add_shading(const Shading& shading) {
  shadings_.push_back(write_shading(writer_, shading));
  return static_cast<uint32_t>(shadings_.size() - 1);
}

uint32_t Document::graphics_state(const GraphicsState& state) {
  // Equal states share one index. For example, state A gets 0 and B gets 1, and asking for A again
  // returns 0 without growing states_.
  auto [entry, added] = state_index_.try_emplace(state, static_cast<uint32_t>(states_.size()));
  if (added) states_.push_back(state);
  return entry->second;
}

uint32_t Document::opacity_state(std::optional<float> fill, std::optional<float> stroke) {
  return graphics_state({.fill_opacity = fill, .stroke_opacity = stroke});
}

void Document::set_structure_tree(std::vector<StructureElement> elements) {
  structure_ = std::move(elements);
}

void Document::set_metadata(Metadata metadata) { metadata_ = std::move(metadata); }

void Document::append_resources(std::string& out, const ResourceUse& use) const {
  auto named = [&](const char* prefix, uint32_t index, ObjectId object) {
    out += '/';
    out += prefix;
    out += std::to_string(index);
    out += ' ';
    append_reference(out, object);
  };
  out += "/Resources<<";
  if (!use.fonts.empty()) {
    out += "/Font<<";
    for (uint32_t i : use.fonts) named("F", i, fonts_[i].object);
    out += ">>";
  }
  if (!use.images.empty() || !use.forms.empty()) {
    out += "/XObject<<";
    for (uint32_t i : use.images) named("I", i, images_[i]);
    for (uint32_t i : use.forms) named("X", i, forms_[i]);
    out += ">>";
  }
  if (!use.states.empty()) {
    out += "/ExtGState<<";
    for (uint32_t i : use.states) {
      // States are not objects of their own: their entries are repeated inline in every resource
      // dictionary that uses them.
      out += "/G" + std::to_string(i) + "<<";
      append_state_entries(out, states_[i]);
      out += ">>";
    }
    out += ">>";
  }
  if (!use.shadings.empty()) {
    out += "/Shading<<";
    for (uint32_t i : use.shadings) named("S", i, shadings_[i]);
    out += ">>";
  }
  out += ">>";
}

void Document::append_state_entries(std::string& out, const GraphicsState& state) const {
  if (state.fill_opacity) {
    out += "/ca ";
    append_number(out, *state.fill_opacity, kOpacityDecimals);
  }
  if (state.stroke_opacity) {
    out += "/CA ";
    append_number(out, *state.stroke_opacity, kOpacityDecimals);
  }
  if (state.blend_mode) out += "/BM/" + *state.blend_mode;
  if (state.mask) {
    out += "/SMask<</Type/Mask/S/";
    out += state.mask->luminosity ? "Luminosity" : "Alpha";
    out += "/G ";
    // The mask's form index must be in forms_ by the time a stream naming this state is written.
    append_reference(out, forms_[state.mask->form]);
    out += ">>";
  }
}

ObjectId Document::write_structure_tree(ObjectId page) {
  // The root and every element get numbers first, because each element points to the root and the
  // root lists every element.
  const ObjectId root = writer_.reserve();
  std::vector<ObjectId> elements;
  for (size_t k = 0; k < structure_.size(); ++k) elements.push_back(writer_.reserve());
  // The parent tree maps the page's marked content, by identifier, back to its elements.
  std::map<uint32_t, ObjectId> parents;
  for (size_t k = 0; k < structure_.size(); ++k) {
    const StructureElement& element = structure_[k];
    std::string body = "<</Type/StructElem/S/" + element.type + "/P ";
    append_reference(body, root);
    body += "/Pg ";
    append_reference(body, page);
    if (element.alt) {
      body += "/Alt";
      append_text_string(body, *element.alt);
    }
    body += "/K[";
    for (uint32_t mcid : element.marked_content) {
      body += std::to_string(mcid) + ' ';
      parents[mcid] = elements[k];
    }
    body += "]>>";
    writer_.write(elements[k], body);
  }
  std::string body = "<</Type/StructTreeRoot/K[";
  for (ObjectId element : elements) {
    append_reference(body, element);
    body += ' ';
  }
  body += "]/ParentTree<</Nums[0[";
  uint32_t expected = 0;
  for (const auto& [mcid, element] : parents) {
    // The parent tree is one array, indexed by identifier, under key 0. Identifiers must therefore
    // run 0, 1, 2 and so on: with {0, 1, 3}, the third entry expects 2 and throws. An identifier
    // held by two elements maps to the later one.
    if (mcid != expected++) throw Panic("marked content identifiers of the page have a gap");
    append_reference(body, element);
    body += ' ';
  }
  body += "]]>>/ParentTreeNextKey 1>>";
  writer_.write(root, body);
  return root;
}

std::string Document::finish() {
  if (!surface_) throw Panic("a PDF document is finished without a page");
  const ContentStream& page_stream = surface_->page_stream();
  const ObjectId contents = writer_.reserve();
  const std::string& text = page_stream.text();
  writer_.write_stream(contents, "", reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       true);
  // Fonts are written only after the page's content is final, so each subset has every glyph the
  // page shows.
  for (const FontEntry& entry : fonts_) entry.font->write(writer_, entry.object);

  const bool tagged = !structure_.empty();
  std::string body = "<</Type/Page/Parent ";
  append_reference(body, pages_);
  body += "/MediaBox[0 0 ";
  append_float(body, width_);
  body += ' ';
  append_float(body, height_);
  body += ']';
  append_resources(body, page_stream.resources());
  body += "/Contents ";
  append_reference(body, contents);
  // Key 0 is the same key that write_structure_tree gives the page's parent array.
  if (tagged) body += "/StructParents 0";
  body += ">>";
  writer_.write(page_, body);
  body = "<</Type/Pages/Kids[";
  append_reference(body, page_);
  body += "]/Count 1>>";
  writer_.write(pages_, body);

  std::optional<ObjectId> info;
  // An Info dictionary exists only for a title or a producer; the language goes into the catalog
  // as /Lang.
  if (metadata_.title || metadata_.producer) {
    info = writer_.reserve();
    body = "<<";
    if (metadata_.title) {
      body += "/Title";
      append_text_string(body, *metadata_.title);
    }
    if (metadata_.producer) {
      body += "/Producer";
      append_text_string(body, *metadata_.producer);
    }
    body += ">>";
    writer_.write(*info, body);
  }

  const ObjectId catalog = writer_.reserve();
  body = "<</Type/Catalog/Pages ";
  append_reference(body, pages_);
  if (tagged) {
    body += "/MarkInfo<</Marked true>>/StructTreeRoot ";
    // The structure tree's objects are written while the catalog's body is still being built, and
    // the catalog follows with a reference to the root.
    append_reference(body, write_structure_tree(page_));
  }
  if (metadata_.language) {
    body += "/Lang";
    append_text_string(body, *metadata_.language);
  }
  // A titled document shows its title, not its file name, in the reader's window.
  if (metadata_.title) body += "/ViewerPreferences<</DisplayDocTitle true>>";
  body += ">>";
  writer_.write(catalog, body);
  return writer_.finish(catalog, info);
}

void set_fill_opacity(Document& document, ContentStream& stream, float opacity) {
  // An opacity the stream does not know (as at the start of a form) never matches, so the state is
  // always written there. The state sets only /ca and leaves the stroke opacity as it is.
  if (stream.has_fill_opacity(opacity)) return;
  stream.set_opacity(opacity, std::nullopt, document.opacity_state(opacity, std::nullopt));
}

}  // namespace kestrine::pdf
