#include "customize/apply_options.hpp"

#include "customize/tree_glyphs.hpp"

void ApplyOptions(const OptionsRecord& options, TargetImage& image) {
  applyTreeStyle(image, options.treeStyle);
  if (options.columns != 0) setColumns(image, options.columns);
  if (options.rows != 0) setRows(image, options.rows);
  if (options.pathSeparator != 0) setPathSeparator(image, options.pathSeparator);
  if (options.toggleLowercase) flipLowercase(image);
  if (options.toggleUnpacked) flipUnpackedNames(image);
}
