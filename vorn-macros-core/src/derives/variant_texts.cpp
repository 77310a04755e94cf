/*
 * Computes the stored text of each enum variant, letting a variant's own attribute win over the
 * container's rule.
 */
#include "derives/variant_texts.h"

#include "derives/derives.h"

namespace vorn::macros::derives {

ParseResult<std::vector<Literal>> variant_texts(const std::vector<syntax::Variant>& variants,
                                                const VornContainerAttributes& attrs) {
  std::vector<Literal> out;
  for (const syntax::Variant& v : variants) {
    // A bad attribute returns from the whole function, dropping the texts gathered so far.
    VornChildAttributes child = VORN_TRY(parse_child_attributes(v.attrs));
    std::string text = child.rename         ? *child.rename
                       : attrs.rename_all ? rename_all(printed_name(v.ident), *attrs.rename_all)
                                          : printed_name(v.ident);
    // Equal texts are not merged, so `out[i]` belongs to `variants[i]`.
    out.push_back(make_string_literal(text));
  }
  return out;
}

}  // namespace vorn::macros::derives
