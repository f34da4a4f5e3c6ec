/*
 * Finds what the cache prepared for a node by scanning forward from the band's cursor and moving
 * the cursor past each match, so later lookups never rescan earlier entries.
 */
#include "render_raster/band_context.h"

#include <vector>

namespace kestrine::raster {

const Prepared* prepared_for(BandContext& context, const void* node) {
  if (context.cache == nullptr) return nullptr;
  const std::vector<Prepared>& all = context.cache->prepared;
  for (size_t k = context.next_prepared; k < all.size(); ++k) {
    if (all[k].node == node) {
      context.next_prepared = k + 1;
      return &all[k];
    }
  }
  return nullptr;
}

}  // namespace kestrine::raster
