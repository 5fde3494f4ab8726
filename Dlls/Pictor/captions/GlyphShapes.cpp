/*
 * Turns the ink of each text line into glyphs and the glyphs into feature vectors. CutGlyphs
 * labels the connected parts of a line and groups them, MeasureLines then derives baseline and
 * body height from the glyph boxes, and ShapeFeatures relies on both, so the three are called in
 * that order. They share the GlyphLine: boxes are kept in image rows, while partOf is indexed from
 * the line's own top, so each lookup subtracts or adds that top.
 */
#include "GlyphShapes.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvex::pictor::captions {
namespace {

constexpr int kSampleSize = 32;  // glyphs are sampled to this square before the cells are counted
constexpr float kFullShapeArea = 48.0f;  // pixels of ink box from which the shape weighs in full
constexpr double kBaselineShare = 0.35;  // glyphs at least this share of the line tall place the baseline
constexpr double kTallShare = 0.85;      // of the tallest glyph on the baseline: a capital
constexpr double kSmallLow = 0.5, kSmallHigh = 0.82;  // of the tallest: a small letter
constexpr double kStackedOverlap = 0.5;  // parts one above the other, sharing this much of the narrower
constexpr double kCoveredArea = 0.6;     // parts side by side: this much of the smaller's box inside the larger's

// Counts shared columns, both ends included: 3 to 7 and 6 to 10 share 2. Boxes that are apart give
// zero or less.
int Overlap(const Box& a, const Box& b) { return std::min(a.Right(), b.Right()) - std::max(a.left, b.left) + 1; }
bool Stacked(const Box& a, const Box& b) { return a.Bottom() < b.top || b.Bottom() < a.top; }

Box Union(const Box& a, const Box& b) {
    const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    const int right = std::max(a.Right(), b.Right()), bottom = std::max(a.Bottom(), b.Bottom());
    return {left, top, right - left + 1, bottom - top + 1};
}

// Finds the root of i's set and points the entries it passes at their grandparents, which shortens
// later searches.
int Find(std::vector<int>& parent, int i) {
    while (parent[static_cast<std::size_t>(i)] != i) i = parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
    return i;
}

// 8-connected parts of the line's rows; fills partOf and partBoxes.
void LabelParts(const BinaryImage& image, GlyphLine& line) {
    const int w = line.width, h = line.height;
    line.partOf.assign(static_cast<std::size_t>(w) * h, -1);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!image.At(x, line.top + y) || line.partOf[static_cast<std::size_t>(y) * w + x] >= 0) continue;
            // The id is the index the part's box will get, so partBoxes must be empty on entry;
            // CutGlyphs starts each line afresh.
            const int id = static_cast<int>(line.partBoxes.size());
            int left = x, right = x, top = y, bottom = y;
            stack.assign(1, {x, y});
            line.partOf[static_cast<std::size_t>(y) * w + x] = id;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                left = std::min(left, cx);
                right = std::max(right, cx);
                top = std::min(top, cy);
                bottom = std::max(bottom, cy);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        // Ink beyond the line's rows is not followed, so a part that crosses the
                        // line's edge is cut there.
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        int& mark = line.partOf[static_cast<std::size_t>(ny) * w + nx];
                        if (mark >= 0 || !image.At(nx, line.top + ny)) continue;
                        // Marked before it is pushed, so a pixel with several inked neighbours
                        // enters the stack only once.
                        mark = id;
                        stack.push_back({nx, ny});
                    }
            }
            line.partBoxes.push_back({left, line.top + top, right - left + 1, bottom - top + 1});
        }
}

// Joins each part to the larger part it stands over or under (or, failing
// that, lies almost wholly across), the one sharing most columns.
void JoinParts(GlyphLine& line) {
    const std::vector<Box>& boxes = line.partBoxes;
    const int n = static_cast<int>(boxes.size());
    std::vector<int> parent(static_cast<std::size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    auto area = [&](int i) { return boxes[static_cast<std::size_t>(i)].width * boxes[static_cast<std::size_t>(i)].height; };
    for (int i = 0; i < n; ++i) {
        const Box& a = boxes[static_cast<std::size_t>(i)];
        int best = -1;
        double bestScore = 0;
        for (int j = 0; j < n; ++j) {
            // A part looks only at larger ones, or at later ones of equal area, so each pair is
            // tried from one side alone.
            if (j == i || area(j) < area(i) || (area(j) == area(i) && j < i)) continue;
            const Box& b = boxes[static_cast<std::size_t>(j)];
            const int ov = Overlap(a, b);
            if (ov <= 0) continue;
            const bool stacked = Stacked(a, b);
            double share = static_cast<double>(ov) / std::min(a.width, b.width);
            // Boxes that share rows are compared by area instead: a smaller box of 4 by 5 with 3
            // columns and 5 rows inside the larger has 15 of 20, or 0.75, and joins; with 2
            // columns it has 0.5 and stays apart.
            if (!stacked) {
                const int rows = std::min(a.Bottom(), b.Bottom()) - std::max(a.top, b.top) + 1;
                share = static_cast<double>(ov) * rows / area(i);
            }
            if (share < (stacked ? kStackedOverlap : kCoveredArea)) continue;
            // The added 1 puts any stacked partner, at 1.5 or more, ahead of one side by side,
            // which reaches 1.0 at most.
            const double score = share + (stacked ? 1.0 : 0.0);
            if (score > bestScore) {
                bestScore = score;
                best = j;
            }
        }
        // Whole sets are merged, so parts already joined to i come along and a glyph may hold more
        // than two.
        if (best >= 0) parent[static_cast<std::size_t>(Find(parent, i))] = Find(parent, best);
    }
    std::vector<int> glyphOf(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        const int root = Find(parent, i);
        int& g = glyphOf[static_cast<std::size_t>(root)];
        if (g < 0) {
            g = static_cast<int>(line.glyphs.size());
            line.glyphs.push_back({});
            line.glyphs.back().box = boxes[static_cast<std::size_t>(i)];
        } else {
            Glyph& glyph = line.glyphs[static_cast<std::size_t>(g)];
            glyph.box = Union(glyph.box, boxes[static_cast<std::size_t>(i)]);
        }
        line.glyphs[static_cast<std::size_t>(g)].parts.push_back(i);
    }
    // Sorts by twice the horizontal centre, which avoids halving. The indices in glyphOf no longer
    // hold after this.
    std::stable_sort(line.glyphs.begin(), line.glyphs.end(), [](const Glyph& a, const Glyph& b) {
        return a.box.left + a.box.Right() < b.box.left + b.box.Right();
    });
}

// Sorts its own copy and takes the upper middle for an even count: 19 and 20 give 20. The list
// must not be empty.
int Median(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// The pixel must lie within the line's rows and columns, as neither is checked.
bool GlyphLine::Owns(const Glyph& g, int x, int y) const {
    const int part = partOf[static_cast<std::size_t>(y - top) * width + x];
    return part >= 0 && std::find(g.parts.begin(), g.parts.end(), part) != g.parts.end();
}

bool CutGlyphs(const BinaryImage& image, const std::vector<TextLine>& lines, std::vector<GlyphLine>& out) {
    out.assign(lines.size(), {});
    std::size_t parts = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        GlyphLine& line = out[i];
        line.top = lines[i].top;
        line.width = image.width;
        line.height = lines[i].Height();
        LabelParts(image, line);
        parts += line.partBoxes.size();
        // The limit counts parts over all lines together, before joining. On failure `out` keeps
        // the lines cut so far.
        if (parts > static_cast<std::size_t>(kMaxCharacters)) return false;
        JoinParts(line);
    }
    return true;
}

void MeasureLines(std::vector<GlyphLine>& lines, int& knownBody) {
    std::vector<int> seenBodies;
    for (GlyphLine& line : lines) {
        // These values stand for a line without glyphs: baseline on its last row, body as tall as
        // the line.
        line.base = line.top + line.height - 1;
        line.body = line.height;
        line.bodySeen = false;
        std::vector<int> bottoms;
        // Low marks such as quotes and hyphens would pull the baseline off, so they count only
        // when the line has nothing taller.
        for (const Glyph& g : line.glyphs)
            if (g.box.height >= kBaselineShare * line.height) bottoms.push_back(g.box.Bottom());
        if (bottoms.empty())
            for (const Glyph& g : line.glyphs) bottoms.push_back(g.box.Bottom());
        if (bottoms.empty()) continue;
        // The bottom most glyphs share, within a row.
        int bestNear = -1, bestExact = -1;
        for (int b : bottoms) {
            const int near = static_cast<int>(std::count_if(bottoms.begin(), bottoms.end(), [b](int v) { return std::abs(v - b) <= 1; }));
            const int exact = static_cast<int>(std::count(bottoms.begin(), bottoms.end(), b));
            // Ties go to the row with more exact hits, then to the lower row. Bottoms 30, 30, 31
            // and 36 give 30: both 30 and 31 have three within a row, but 30 is hit twice.
            if (near > bestNear || (near == bestNear && (exact > bestExact || (exact == bestExact && b > line.base)))) {
                bestNear = near;
                bestExact = exact;
                line.base = b;
            }
        }
        const int tolerance = std::max(1, static_cast<int>(std::lround(0.04 * line.height)));
        std::vector<int> heights;
        // Glyphs that end well above or below the baseline are left out. The baseline is itself
        // some glyph's bottom, so at least one height is found.
        for (const Glyph& g : line.glyphs)
            if (std::abs(g.box.Bottom() - line.base) <= tolerance) heights.push_back(line.base - g.box.top + 1);
        if (heights.empty()) continue;
        const int tallest = *std::max_element(heights.begin(), heights.end());
        std::vector<int> tall;
        bool small = false;
        // With heights 20, 19 and 14 the tall ones are those from 17 up, and 14 falls between 10
        // and 16.4, so small letters are seen. A height between 16.4 and 17 counts as neither.
        for (int h : heights) {
            if (h >= kTallShare * tallest) tall.push_back(h);
            else if (h >= kSmallLow * tallest && h < kSmallHigh * tallest) small = true;
        }
        line.body = Median(tall);
        line.bodySeen = small;
        if (small) seenBodies.push_back(line.body);
    }
    if (!seenBodies.empty()) knownBody = Median(seenBodies);
    if (knownBody <= 0) return;
    // Needs a second pass because the known body may come from a later line. With 20 known, a line
    // measured at 14 without two heights is taken as small letters only and gets 20; one measured
    // at 18 keeps its own.
    for (GlyphLine& line : lines)
        if (!line.bodySeen && line.body < kSmallHigh * knownBody) line.body = knownBody;
}

GlyphFeatures ShapeFeatures(const GlyphLine& line, const Glyph& glyph) { return ShapeFeatures(line, glyph.box, glyph.parts); }

GlyphFeatures ShapeFeatures(const GlyphLine& line, const Box& box, const std::vector<int>& parts) {
    GlyphFeatures f{};
    // At least 1, so the divisions below cannot be by zero.
    const float body = static_cast<float>(std::max(1, line.body));
    f[0] = kGeometryScale * static_cast<float>(line.base + 1 - box.top) / body;
    // Negative for a glyph that reaches below the baseline: 3 rows below with a body of 20 gives
    // -3.
    f[1] = kGeometryScale * static_cast<float>(line.base - box.Bottom()) / body;
    f[2] = kGeometryScale * static_cast<float>(box.width) / body;
    f[3] = kGeometryScale * static_cast<float>(box.height) / body;
    f[4] = parts.size() > 1 ? kStackedWeight : 0.0f;
    constexpr int kCell = kSampleSize / kShapeGrid;
    std::array<int, kSampleSize> column{}, row{};
    for (int i = 0; i < kSampleSize; ++i) {
        // Every box is stretched to the same square: at a width of 8 each column is sampled four
        // times, at 64 every second one is skipped.
        column[static_cast<std::size_t>(i)] = box.left + std::min(box.width - 1, i * box.width / kSampleSize);
        row[static_cast<std::size_t>(i)] = box.top + std::min(box.height - 1, i * box.height / kSampleSize);
    }
    for (int y = 0; y < kSampleSize; ++y) {
        const int sy = row[static_cast<std::size_t>(y)];
        const int* labels = &line.partOf[static_cast<std::size_t>(sy - line.top) * line.width];
        for (int x = 0; x < kSampleSize; ++x) {
            const int part = labels[column[static_cast<std::size_t>(x)]];
            // A neighbour's ink may reach into this box, so only pixels of the listed parts count.
            if (part < 0 || std::find(parts.begin(), parts.end(), part) == parts.end()) continue;
            f[static_cast<std::size_t>(kGeometryFeatureCount + (y / kCell) * kShapeGrid + x / kCell)] += 1;
        }
    }
    // The shape of a glyph of a few pixels (a quote, a comma) changes with
    // every pixel: its geometry says more, and its shape weighs less.
    const float weight = std::min(1.0f, static_cast<float>(box.width * box.height) / kFullShapeArea);
    // A cell covers 4 by 4 samples, so a fully inked one ends at 10 for a large glyph, and at 5
    // for a box of 4 by 6, whose area of 24 is half of kFullShapeArea.
    for (int i = kGeometryFeatureCount; i < kGlyphFeatureCount; ++i) f[static_cast<std::size_t>(i)] *= weight * 10.0f / (kCell * kCell);
    return f;
}

}  // namespace orvex::pictor::captions
