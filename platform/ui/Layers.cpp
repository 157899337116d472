/*
 * Draws four kinds of layer view (gradient, shape, image and text) into flipped, y-down user
 * space. A GradientLayer, and a ShapeLayer that is not animating, renders into pixels of its own
 * aligned to the device grid. That image is composited with drawImageAtPixel until its size,
 * scale, sub-pixel phase or drawn values change. A turned or mirrored canvas, or an animating
 * shape, is drawn directly instead, through a transparency layer when the opacity is below 1.
 * Shape shadows are blurred, cropped images held in one process-wide cache keyed by everything
 * that shapes them, and TextLayer keeps its layout until its options or the system text scale
 * change.
 */
#include "platform/ui/Layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <tuple>

#include "platform/gfx/BoxBlur.h"
#include "platform/ui/SystemSettings.h"

namespace platform::ui {

namespace {

// Clamps a fraction into [0, 1], keeping the fallback for NaN or infinity: 1.4 gives 1, and NaN
// gives the old value.
double unitFraction(double v, double fallback) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : fallback; }

// Counts the whole device pixels that cover a length, at least 1. The 1e-9 stops a product a hair
// above an integer from rounding up: 10 points at scale 1.5 gives 15, not 16.
int pixels(double points, double scale) { return std::max(1, static_cast<int>(std::ceil(points * scale - 1e-9))); }

// Makes a canvas's user space the flipped one of a layer of that height.
void flip(gfx::Canvas& canvas, double height) {
    // Translating first makes user y = 0 land on the bottom edge once the reflection applies, so
    // user y maps to height − y.
    canvas.translate(0, height);
    canvas.scaleBy(1, -1);
}

// Folds one value into the running hash with an xor and then a multiply, wrapping modulo 2^64.
uint64_t mix(uint64_t hash, uint64_t value) { return (hash ^ value) * 1099511628211ull; }

uint64_t bitsOf(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Computed once in setPath, so the shadow cache key carries a number rather than the path.
uint64_t signatureOf(const gfx::Path& path) {
    uint64_t hash = 1469598103934665603ull;
    path.forEach([&](const gfx::Path::Element& e) {
        hash = mix(hash, static_cast<uint64_t>(e.verb));
        // Close carries no values, move and line carry one point, and any other verb hashes six
        // values.
        const int count = e.verb == gfx::Path::Verb::close                                  ? 0
                          : e.verb == gfx::Path::Verb::move || e.verb == gfx::Path::Verb::line ? 2
                                                                                            : 6;
        for (int i = 0; i < count; ++i) hash = mix(hash, bitsOf(e.values[i]));
    });
    return hash;
}

// Where a flipped layer's origin falls on the canvas's device pixels: the whole pixel and the
// fraction past it. None unless the layer's points map to pixels unturned and unmirrored at the
// canvas's scale, y down.
struct Placement {
    int x = 0, y = 0;
    gfx::Point phase;
};

// Succeeds only when one user unit is exactly s device pixels along x and along y with no shear,
// and the origin is finite and within ±1e9 so it fits an int. For example, an origin at device
// (10.25, 20.0) gives pixel (10, 20) and phase (0.25, 0).
std::optional<Placement> placementOf(gfx::Canvas& canvas) {
    const double s = canvas.scale();
    const gfx::Point o = canvas.userToDevice({0, 0});
    const gfx::Point ux = canvas.userToDevice({1, 0}), uy = canvas.userToDevice({0, 1});
    constexpr double eps = 1e-9;
    if (std::fabs(ux.x - o.x - s) > eps || std::fabs(ux.y - o.y) > eps || std::fabs(uy.x - o.x) > eps ||
        std::fabs(uy.y - o.y - s) > eps || !std::isfinite(o.x) || !std::isfinite(o.y) || std::fabs(o.x) > 1e9 ||
        std::fabs(o.y) > 1e9) {
        return std::nullopt;
    }
    // A fraction within rounding of a whole pixel is that pixel.
    auto whole = [](double v) {
        const double r = std::round(v);
        // A value within 1e-6 of a whole number counts as that number: 19.9999999 becomes pixel 20
        // with a tiny negative phase, not 19 with phase 0.9999999, which would cost an extra
        // pixel.
        return std::fabs(v - r) < 1e-6 ? r : std::floor(v);
    };
    const double x = whole(o.x), y = whole(o.y);
    return Placement{static_cast<int>(x), static_cast<int>(y), gfx::Point{o.x - x, o.y - y}};
}

// The whole device pixels that hold a flipped layer of `size` points at `scale`, drawn `phase`
// pixels into its top-left pixel.
gfx::Size phasedPixels(gfx::Size size, double scale, gfx::Point phase) {
    // Covers the phase plus the scaled size, at least 1 pixel: 10 points at scale 2 with phase 0.5
    // needs ceil(20.5) = 21 pixels.
    return {std::max(1.0, std::ceil(phase.x + size.width * scale - 1e-6)),
            std::max(1.0, std::ceil(phase.y + size.height * scale - 1e-6))};
}

// Makes the user space of a canvas of those pixels (at scale 1) the layer's.
void placeLayer(gfx::Canvas& canvas, double scale, gfx::Point phase) {
    // The layer's (0, 0) lands phase pixels into the corner pixel, one point spans scale pixels,
    // and y is reflected as in flip().
    canvas.translate(phase.x, canvas.size().height - phase.y);
    canvas.scaleBy(scale, -scale);
}

}  // namespace

// Crops a blurred shadow to the bounding box of its non-zero pixels plus one clear pixel on each
// side. It records the offset and the whole image's size so drawTurned can place the crop in
// proportion. For example, a 100×80 image inked in columns 10–59 and rows 5–44 gives x 9, y 4 and
// a 52×42 piece. With no ink the piece is empty; ink touching an edge keeps the whole image.
ShapeLayer::ShadowPiece ShapeLayer::inkedPiece(gfx::Image image) {
    int x0 = image.width, y0 = image.height, x1 = 0, y1 = 0;
    for (int y = 0; y < image.height; ++y) {
        const uint32_t* row = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
        for (int x = 0; x < image.width; ++x) {
            if (row[x] == 0) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
        }
    }
    ShadowPiece piece;
    piece.wholeWidth = image.width, piece.wholeHeight = image.height;
    if (x1 <= x0 || y1 <= y0) return piece;
    // A ring of clear pixels round the ink: sampled past it, the piece gives what the whole gives.
    piece.clearEdges = x0 >= 1 && y0 >= 1 && x1 < image.width && y1 < image.height;
    if (!piece.clearEdges) {
        piece.image = std::move(image);
        return piece;
    }
    piece.x = x0 - 1, piece.y = y0 - 1;
    const int w = x1 + 1 - piece.x, h = y1 + 1 - piece.y;
    piece.image.width = w, piece.image.height = h;
    piece.image.pixels.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Copied row by row because source rows are image.width long and the piece keeps only w of
    // them.
    for (int y = piece.y; y < piece.y + h; ++y) {
        const uint32_t* row = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
        piece.image.pixels.insert(piece.image.pixels.end(), row + piece.x, row + piece.x + w);
    }
    return piece;
}

void drawImageFlipped(gfx::Canvas& canvas, const gfx::Image& image, const gfx::Rect& rect) {
    canvas.save();
    // Back to y up for a moment: the reflection maps the rectangle onto itself.
    canvas.translate(0, rect.y + rect.maxY());
    canvas.scaleBy(1, -1);
    canvas.drawImage(image, rect);
    canvas.restore();
}

// --- GradientLayer -------------------------------------------------------------------------------

GradientLayer::GradientLayer(const Rect& frame) : View(frame) {}

void GradientLayer::setType(Type type) {
    if (type == type_) return;
    type_ = type;
    forget();
    setNeedsDisplay();
}

void GradientLayer::setStops(std::vector<gfx::GradientStop> stops) {
    stops_ = std::move(stops);
    forget();
    setNeedsDisplay();
}

void GradientLayer::setPoints(Point start, Point end) {
    start_ = start;
    end_ = end;
    forget();
    setNeedsDisplay();
}

// Start and end are fractions of the bounds. Axial runs from start to end; radial centres on start
// with the x and y distances to end as radii. With bounds 200×100, start (0.5, 0.5) and end (1,
// 0.75), the centre is (100, 50) and the radii are 100 and 25.
void GradientLayer::draw(gfx::Canvas& canvas, const Rect&) {
    const Rect box = bounds();
    if (box.isEmpty() || stops_.empty()) return;
    const double scale = canvas.scale();
    const std::optional<Placement> at = placementOf(canvas);
    const std::optional<Point> phase = at ? std::optional<Point>(at->phase) : std::nullopt;
    auto fill = [&](gfx::Canvas& image, const Rect& area) {
        const Point start{start_.x * box.width, start_.y * box.height};
        const Point end{end_.x * box.width, end_.y * box.height};
        if (type_ == Type::axial) {
            image.fillLinearGradient(area, start, end, stops_);
        } else {
            image.fillRadialGradient(area, start, std::fabs(end.x - start.x), std::fabs(end.y - start.y), stops_);
        }
    };
    const Size size{box.width, box.height};
    // The phase is part of the key, and a turned canvas gives none, so moving between aligned and
    // turned drawing re-renders.
    if (!cache_ || cache_->size != size || cache_->scale != scale || cache_->phase != phase) {
        if (phase) {
            const gfx::Size pixels = phasedPixels(size, scale, *phase);
            gfx::Canvas image(pixels, 1);
            placeLayer(image, scale, *phase);
            // Every pixel the bounds touch, whole: the window's clip to the frame gives the edges
            // their coverage, once.
            fill(image, {-phase->x / scale, -phase->y / scale, pixels.width / scale, pixels.height / scale});
            cache_ = Cache{image.image(), size, scale, phase};
        } else {
            gfx::Canvas image(size, scale);
            flip(image, box.height);
            fill(image, box);
            cache_ = Cache{image.image(), size, scale, phase};
        }
    }
    // In a layer the window made, the layer shows the opacity.
    const double opacity = drawsOwnOpacityNow() ? presentationOpacity() : 1;
    if (at) {
        // Aligned, the image goes straight onto whole device pixels with the opacity applied in
        // the same step.
        canvas.drawImageAtPixel(cache_->image, at->x, at->y, opacity);
    } else {
        // Turned or mirrored: through a layer of its own at the opacity.
        if (opacity < 1) canvas.beginTransparencyLayer();
        drawImageFlipped(canvas, cache_->image, box);
        if (opacity < 1) canvas.endTransparencyLayer(opacity);
    }
}

// --- ShapeLayer ----------------------------------------------------------------------------------

ShapeLayer::ShapeLayer(const Rect& frame) : View(frame) {}

// There is no equality check here, so every call recomputes the signature and discards the
// picture.
void ShapeLayer::setPath(gfx::Path path) {
    path_ = std::move(path);
    pathSignature_ = signatureOf(path_);
    picture_.reset();
    setNeedsDisplay();
}

void ShapeLayer::setFillColor(std::optional<gfx::Rgba> color) {
    if (color == fill_) return;
    fill_ = color;
    picture_.reset();
    setNeedsDisplay();
}

void ShapeLayer::setStrokeColor(std::optional<gfx::Rgba> color) {
    if (color == stroke_) return;
    stroke_ = color;
    picture_.reset();
    setNeedsDisplay();
}

void ShapeLayer::setLineWidth(double width) {
    // Negative widths become 0 and non-finite ones keep the current width; a width of 0 turns
    // stroking off in drawShape.
    width = std::isfinite(width) ? std::max(0.0, width) : lineWidth_;
    if (width == lineWidth_) return;
    lineWidth_ = width;
    picture_.reset();
    setNeedsDisplay();
}

void ShapeLayer::setLineCap(gfx::StrokeStyle::Cap cap) {
    if (cap == lineCap_) return;
    lineCap_ = cap;
    picture_.reset();
    setNeedsDisplay();
}

void ShapeLayer::setStrokeStart(double fraction) {
    strokeStart_ = unitFraction(fraction, strokeStart_);
    picture_.reset();
    setNeedsDisplay();
}

void ShapeLayer::setStrokeEnd(double fraction) {
    strokeEnd_ = unitFraction(fraction, strokeEnd_);
    picture_.reset();
    setNeedsDisplay();
}

void ShapeLayer::setRotation(double radians) {
    if (!std::isfinite(radians) || radians == rotation_) return;
    rotation_ = radians;
    picture_.reset();
    setNeedsDisplay();
}

void ShapeLayer::setShadow(std::optional<Shadow> shadow) {
    if (shadow == shadow_) return;
    shadow_ = shadow;
    picture_.reset();
    setNeedsDisplay();
}

// Uses the animated value while one exists under the key, else the model value; a non-finite
// animated value also falls back to the model value.
double ShapeLayer::presentationStrokeStart() const {
    return unitFraction(presentationValue(strokeStartKey).value_or(strokeStart_), strokeStart_);
}

double ShapeLayer::presentationStrokeEnd() const {
    return unitFraction(presentationValue(strokeEndKey).value_or(strokeEnd_), strokeEnd_);
}

double ShapeLayer::presentationRotation() const {
    const double value = presentationValue(rotationKey).value_or(rotation_);
    return std::isfinite(value) ? value : rotation_;
}

void ShapeLayer::draw(gfx::Canvas& canvas, const Rect&) {
    const double start = presentationStrokeStart(), end = presentationStrokeEnd();
    // An empty or inverted range draws nothing, for example start 0.6 with end 0.6.
    if (end <= start || path_.isEmpty()) return;
    // The path is trimmed only for a partial range, so the full range uses it untouched.
    const gfx::Path shape = start <= 0 && end >= 1 ? path_ : path_.trimmed(start, end);
    const double rotation = presentationRotation();
    // In a layer the window made, the layer shows the opacity.
    const double opacity = drawsOwnOpacityNow() ? presentationOpacity() : 1;
    // While the rotation or stroke range animates, the picture key would miss on every frame, so
    // such frames draw directly.
    const bool moving = presentationValue(rotationKey) || presentationValue(strokeStartKey) ||
                        presentationValue(strokeEndKey);
    const std::optional<Placement> at = moving ? std::nullopt : placementOf(canvas);
    if (!at) {
        if (opacity < 1) canvas.beginTransparencyLayer();
        drawTurned(canvas, canvas.scale(), shape, start, end, rotation);
        if (opacity < 1) canvas.endTransparencyLayer(opacity);
        return;
    }
    // Still: drawn once into pixels of its own and composited from them until something changes.
    const Rect box = bounds();
    const Size size{box.width, box.height};
    const double scale = canvas.scale();
    // Start, end, rotation, size, scale and phase are compared here. Colours, line width, cap,
    // shadow and path are not, because their setters clear the picture outright.
    if (!picture_ || picture_->size != size || picture_->scale != scale || picture_->phase != at->phase ||
        picture_->start != start || picture_->end != end || picture_->rotation != rotation) {
        gfx::Canvas image(phasedPixels(size, scale, at->phase), 1);
        placeLayer(image, scale, at->phase);
        drawTurned(image, scale, shape, start, end, rotation);
        picture_ = Picture{image.image(), size, scale, at->phase, start, end, rotation};
    }
    canvas.drawImageAtPixel(picture_->image, at->x, at->y, opacity);
}

// Rotates about the centre of the bounds, then draws the shadow piece under the shape, all inside
// one save/restore.
void ShapeLayer::drawTurned(gfx::Canvas& canvas, double scale, const gfx::Path& shape, double start, double end,
                            double rotation) const {
    const Rect box = bounds();
    canvas.save();
    // Counter-clockwise on screen: the canvas is y down here.
    canvas.translate(box.width / 2, box.height / 2);
    canvas.rotate(-rotation);
    canvas.translate(-box.width / 2, -box.height / 2);
    if (shadow_ && shadow_->opacity > 0 && shadow_->color.alpha > 0) {
        // Only the piece with ink: turned, every pixel is sampled, and most of the bounds are clear.
        const ShadowPiece& piece = shadowImage(shape, start, end, scale);
        if (!piece.image.isEmpty()) {
            // sx and sy turn the shadow's pixel coordinates back into points, in proportion to the
            // whole shadow image. For example, bounds 50 wide with a 100-pixel image give sx 0.5,
            // so a piece at x 9 starts at 4.5 points.
            const double sx = box.width / piece.wholeWidth, sy = box.height / piece.wholeHeight;
            const Rect rect{box.x + piece.x * sx, box.y + piece.y * sy, piece.image.width * sx, piece.image.height * sy};
            if (piece.clearEdges) {
                canvas.save();
                canvas.translate(0, rect.y + rect.maxY());
                canvas.scaleBy(1, -1);
                canvas.paintImage(piece.image, rect);
                canvas.restore();
            } else {
                drawImageFlipped(canvas, piece.image, rect);
            }
        }
    }
    drawShape(canvas, shape);
    canvas.restore();
}

void ShapeLayer::drawShape(gfx::Canvas& canvas, const gfx::Path& shape) const {
    if (fill_) canvas.fill(shape, *fill_);
    if (stroke_ && lineWidth_ > 0) {
        gfx::StrokeStyle style;
        style.width = lineWidth_;
        style.cap = lineCap_;
        style.join = gfx::StrokeStyle::Join::round;
        canvas.stroke(shape, *stroke_, style);
    }
}

// Paints the shape's fill and stroke in the shadow colour at the full bounds size, blurs the
// result, crops it with inkedPiece and caches it. The cache is one static list shared by every
// ShapeLayer, most recent first: a hit moves to the front, and beyond 160 entries the back one is
// dropped. The blur gets round(radius × scale / 2), at least 1, so radius 6 at scale 2 gives 6.
const ShapeLayer::ShadowPiece& ShapeLayer::shadowImage(const gfx::Path& shape, double start, double end,
                                                       double scale) const {
    // The stretch counts in 1/256ths: a blurred copy hides the difference, and a shape that
    // breathes between two lengths comes back to the same few copies.
    auto step = [](double v) { return static_cast<int>(std::lround(v * 256)); };
    const Rect box = bounds();
    gfx::Rgba color = shadow_->color;
    // The shadow's opacity is folded into the alpha, so one key field covers both.
    color.alpha *= std::clamp(shadow_->opacity, 0.0, 1.0);
    using Key = std::tuple<uint64_t, int, int, int, int, int, uint64_t, uint64_t, uint64_t, uint32_t, uint64_t>;
    // Size enters as whole pixels; scale, line width and radius enter as exact bits. The fill and
    // stroke colours are absent because the shadow paints both in its own colour, but their
    // presence counts.
    const Key key{pathSignature_,
                  step(start),
                  step(end),
                  pixels(box.width, scale),
                  pixels(box.height, scale),
                  static_cast<int>(lineCap_),
                  bitsOf(scale),
                  bitsOf(lineWidth_),
                  bitsOf(shadow_->radius),
                  color.premultipliedArgb(),
                  (fill_ ? 1u : 0u) | (stroke_ ? 2u : 0u)};
    static std::list<std::pair<Key, ShadowPiece>> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first != key) continue;
        cache.splice(cache.begin(), cache, it);
        return cache.front().second;
    }
    gfx::Canvas canvas({box.width, box.height}, scale);
    flip(canvas, box.height);
    if (fill_) canvas.fill(shape, color);
    if (stroke_ && lineWidth_ > 0) {
        gfx::StrokeStyle style;
        style.width = lineWidth_;
        style.cap = lineCap_;
        style.join = gfx::StrokeStyle::Join::round;
        canvas.stroke(shape, color, style);
    }
    gfx::Image image = canvas.image();
    gfx::boxBlur(image, std::max(1, static_cast<int>(std::lround(shadow_->radius * scale / 2))), 3);
    cache.emplace_front(key, inkedPiece(std::move(image)));
    if (cache.size() > 160) cache.pop_back();
    return cache.front().second;
}

// --- ImageLayer ----------------------------------------------------------------------------------

ImageLayer::ImageLayer(const Rect& frame) : View(frame) {}

void ImageLayer::setImage(std::optional<gfx::Image> image) {
    // An empty image is stored as none, so imageRect never divides by a zero width or height.
    if (image && image->isEmpty()) image.reset();
    image_ = std::move(image);
    setNeedsDisplay();
}

View::Rect ImageLayer::imageRect() const {
    const Rect box = bounds();
    if (!image_ || box.isEmpty()) return {};
    // Aspect fit, centred: bounds 200×100 with a 50×50 image give fit 2 and a 100×100 rectangle at
    // (50, 0).
    const double fit = std::min(box.width / image_->width, box.height / image_->height);
    const double w = image_->width * fit, h = image_->height * fit;
    return {(box.width - w) / 2, (box.height - h) / 2, w, h};
}

void ImageLayer::draw(gfx::Canvas& canvas, const Rect&) {
    const Rect rect = imageRect();
    if (!rect.isEmpty()) drawImageFlipped(canvas, *image_, rect);
}

// --- TextLayer -----------------------------------------------------------------------------------

TextLayer::TextLayer(const Rect& frame) : View(frame) {}

void TextLayer::setString(std::string string) {
    // Equal text still proceeds when rich text is set, so a plain string replaces it.
    if (string == string_ && !richText_) return;
    string_ = std::move(string);
    richText_.reset();
    laid_.reset();
    setNeedsDisplay();
}

void TextLayer::setFont(gfx::InterfaceFont font) {
    if (font == font_) return;
    font_ = std::move(font);
    laid_.reset();
    setNeedsDisplay();
}

void TextLayer::setForegroundColor(gfx::Rgba color) {
    if (color == color_) return;
    color_ = color;
    laid_.reset();
    setNeedsDisplay();
}

void TextLayer::setAlignment(TextAlignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    laid_.reset();
    setNeedsDisplay();
}

void TextLayer::setRichText(RichText text) {
    if (richText_ == text) return;
    // string_ mirrors the rich text's characters, so the empty check in draw covers both.
    string_ = text.string();
    richText_ = std::move(text);
    laid_.reset();
    setNeedsDisplay();
}

void TextLayer::setTruncation(Truncation truncation) {
    if (truncation == truncation_) return;
    truncation_ = truncation;
    laid_.reset();
    setNeedsDisplay();
}

void TextLayer::setMaximumLines(int lines) {
    lines = std::max(lines, 1);
    if (lines == maximumLines_) return;
    maximumLines_ = lines;
    laid_.reset();
    setNeedsDisplay();
}

void TextLayer::setLinesPerParagraph(int lines) {
    lines = std::max(lines, 0);
    if (lines == linesPerParagraph_) return;
    linesPerParagraph_ = lines;
    laid_.reset();
    setNeedsDisplay();
}

View::Size TextLayer::fittingSize() const {
    TextLayoutOptions options;
    options.wraps = false;
    return shownText().measure(options);
}

RichText TextLayer::shownText() const {
    // Font, colour and alignment apply only to a plain string; rich text carries its own.
    if (richText_) return *richText_;
    TextAttributes attributes;
    attributes.font = font_;
    attributes.color = color_;
    attributes.paragraph.alignment = alignment_;
    return RichText(string_, attributes);
}

void TextLayer::draw(gfx::Canvas& canvas, const Rect&) {
    if (string_.empty()) return;
    TextLayoutOptions options;
    options.width = bounds().width;
    // More than one line wraps and caps at that count. A single line caps at 1 only when
    // truncating and otherwise passes 0: maximumLines 3 gives 3, and 1 with Truncation::none gives
    // 0.
    options.wraps = maximumLines_ > 1;
    options.truncation = truncation_;
    options.maximumLines = maximumLines_ > 1 ? maximumLines_ : truncation_ == Truncation::none ? 0 : 1;
    options.linesPerParagraph = linesPerParagraph_;
    // The layout is rebuilt when the options or the system text scale change; setters clear laid_
    // for changes the options do not show.
    if (!laid_ || laidFor_ != options || laidAtScale_ != SystemSettings::textScale()) {
        laid_ = shownText().lay(options);
        laidFor_ = options;
        laidAtScale_ = SystemSettings::textScale();
    }
    RichText::drawLaid(canvas, bounds(), true, *laid_);
}

}  // namespace platform::ui
