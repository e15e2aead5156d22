// The demo cartoon: a sunny day with a flying bird and a bouncing ball, a halt on a "Play"
// button (which clicks), then a night scene; a little tune plays as a stream sound.
#include <algorithm>
#include <cmath>
#include <vector>

#include "swfgen/movie.h"

namespace swfgen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 11000, kH = 8000;  // stage in twips (550 x 400 px)

// A gradient running top to bottom over the box (x, y, w, h) in twips.
movie::Matrix verticalGradient(int x, int y, int w, int h) {
  (void)w;
  // The 90 degree turn makes the gradient, which runs along x, run down the box instead.
  movie::Matrix m = transform(0, 0, 1, 1, 90);
  // SWF gradients are defined on a square 32768 units wide, so this factor fits that square to the
  // box height: 8000 gives about 0.244.
  const double s = h / 32768.0;
  m.a *= s;
  m.b *= s;
  m.c *= s;
  m.d *= s;
  // Scaling moves the values off the 16.16 grid that transform had rounded them to, so they are
  // rounded again.
  for (double* v : {&m.a, &m.b, &m.c, &m.d}) *v = std::round(*v * 65536) / 65536;
  // The gradient square has its origin in its middle, hence the offset to the centre of the box
  // and not to its corner.
  m.tx = x + w / 2;
  m.ty = y + h / 2;
  return m;
}

movie::Matrix radialGradient(int cx, int cy, int r) {
  movie::Matrix m;
  // The gradient circle has a radius of 16384 units. For r = 700 the scale becomes 2800/65536,
  // which 16.16 holds exactly.
  m.a = m.d = std::round(r / 16384.0 * 65536) / 65536;
  m.tx = cx;
  m.ty = cy;
  return m;
}

Shape sky(movie::Rgba top, movie::Rgba bottom) {
  Shape s;
  const int f = s.linearGradient(verticalGradient(0, 0, kW, kH), {{0, top}, {255, bottom}});
  s.rectangle(0, 0, kW, kH, f);
  return s;
}

Shape hills(movie::Rgba back, movie::Rgba front) {
  Shape s;
  const int b = s.solidFill(back);
  const int f = s.solidFill(front);
  // The outline follows the ridge from left to right, then goes down and back, so the inside lies
  // to the right of the direction of travel. That is the fill1 side; fill0 stays empty.
  s.setFill0(0).setFill1(b).setLine(0).moveTo(0, 5600);
  s.curveTo(2500, 4200, 5200, 5400).curveTo(8000, 4300, kW, 5300);
  s.lineTo(kW, kH).lineTo(0, kH).lineTo(0, 5600);
  // The nearer ridge comes second and starts lower, so it covers the lower part of the one behind
  // it.
  s.setFill0(0).setFill1(f).moveTo(0, 6400);
  s.curveTo(3600, 5300, 7000, 6300).curveTo(9000, 6000, kW, 6200);
  s.lineTo(kW, kH).lineTo(0, kH).lineTo(0, 6400);
  return s;
}

Shape disc(int r, movie::Rgba inner, movie::Rgba outer) {
  Shape s;
  const int f = s.radialGradient(radialGradient(0, 0, r), {{0, inner}, {255, outer}});
  s.circle(0, 0, r, f);
  return s;
}

Shape rays(int inner, int outer, movie::Rgba c) {
  Shape s;
  const int f = s.solidFill(c);
  for (int i = 0; i < 10; ++i) {
    // Ten rays, 36 degrees apart. Each is a triangle whose base spans 0.13 radians to either side
    // of the ray's angle on the inner radius, with its tip on the outer one.
    const double a = i * 2 * kPi / 10;
    auto pt = [&](double angle, int r) {
      return std::pair<std::int32_t, std::int32_t>{
          static_cast<std::int32_t>(std::lround(r * std::cos(angle))),
          static_cast<std::int32_t>(std::lround(r * std::sin(angle)))};
    };
    s.polygon({pt(a - 0.13, inner), pt(a, outer), pt(a + 0.13, inner)}, f);
  }
  return s;
}

Shape star(int r, movie::Rgba c) {
  Shape s;
  const int f = s.solidFill(c);
  std::vector<std::pair<std::int32_t, std::int32_t>> pts;
  for (int i = 0; i < 10; ++i) {
    // Starts at -90 degrees, which is straight up because y grows downwards, and goes on in steps
    // of 36 degrees. Odd points are the notches at two fifths of the radius: 64 for r = 160.
    const double a = -kPi / 2 + i * kPi / 5;
    const int rr = i % 2 ? r * 2 / 5 : r;
    pts.emplace_back(static_cast<std::int32_t>(std::lround(rr * std::cos(a))),
                     static_cast<std::int32_t>(std::lround(rr * std::sin(a))));
  }
  s.polygon(pts, f);
  return s;
}

Shape cloud() {
  // One fill style per puff: overlapping outlines of a single style would cancel out.
  Shape s;
  const movie::Rgba white{255, 255, 255, 255};
  s.circle(-300, -150, 300, s.solidFill(white));
  s.circle(150, -250, 380, s.solidFill(white));
  s.circle(500, -80, 260, s.solidFill(white));
  s.ellipse(0, 0, 700, 300, s.solidFill(white));
  return s;
}

Shape ball() {
  Shape s;
  // The gradient is centred up and to the left of the ball, which puts the highlight off centre.
  // Its radius of 700 nearly reaches the far edge, about 712 away.
  const int f =
      s.radialGradient(radialGradient(-150, -150, 700),
                       {{0, {255, 255, 255, 255}}, {90, {240, 70, 60, 255}}, {255, {150, 20, 30, 255}}});
  const int l = s.lineStyle(30, {90, 10, 20, 255});
  s.circle(0, 0, 500, f, l);
  return s;
}

Shape birdBody() {
  Shape s;
  const int body = s.solidFill({60, 60, 80, 255});
  const int beak = s.solidFill({250, 170, 40, 255});
  const int eye = s.solidFill({255, 255, 255, 255});
  s.ellipse(0, 0, 420, 220, body);
  s.circle(380, -120, 150, body);
  s.polygon({{500, -150}, {700, -90}, {500, -40}}, beak);
  s.circle(420, -150, 40, eye);
  return s;
}

// tipY sets how far the wing swings, negative being up. The root stays between x = -250 and 180 at
// y = -40 for whatever tipY is given, so swapping one pose for another leaves the wing attached to
// the body.
Shape wing(int tipY) {
  Shape s;
  const int f = s.solidFill({90, 90, 120, 255});
  s.setFill0(0).setFill1(f).setLine(0).moveTo(-250, -40);
  s.curveTo(-150, tipY, 50, tipY).lineTo(180, -40).lineTo(-250, -40);
  return s;
}

// The "Play" button face: a rounded green box with a triangle and the word drawn in strokes.
Shape buttonFace(movie::Rgba top, movie::Rgba bottom) {
  Shape s;
  const int f = s.linearGradient(verticalGradient(-1400, -500, 2800, 1000), {{0, top}, {255, bottom}});
  const int edge = s.lineStyle(40, {20, 70, 30, 255});
  const int r = 250, x0 = -1400, y0 = -500, x1 = 1400, y1 = 500;
  // Runs clockwise from the end of the top left corner back to the same point. Each corner is one
  // curve with the box's own corner as its control point, and fill1 is again the inside.
  s.setFill0(0).setFill1(f).setLine(edge).moveTo(x0 + r, y0);
  s.lineTo(x1 - r, y0).curveTo(x1, y0, x1, y0 + r).lineTo(x1, y1 - r).curveTo(x1, y1, x1 - r, y1);
  s.lineTo(x0 + r, y1).curveTo(x0, y1, x0, y1 - r).lineTo(x0, y0 + r).curveTo(x0, y0, x0 + r, y0);
  const int white = s.solidFill({255, 255, 255, 255});
  s.polygon({{-1050, -280}, {-650, 0}, {-1050, 280}}, white);
  // P l a y in strokes
  const int pen = s.lineStyle(70, {255, 255, 255, 255});
  // Both fills are switched off so that the open letter strokes are drawn as lines and do not
  // enclose filled areas.
  s.setFill0(0).setFill1(0).setLine(pen);
  s.moveTo(-400, 300).lineTo(-400, -300).lineTo(-250, -300);
  s.curveTo(-50, -300, -50, -150).curveTo(-50, 0, -250, 0).lineTo(-400, 0);
  s.moveTo(120, -320).lineTo(120, 300);
  s.moveTo(560, -20).curveTo(560, -120, 440, -120).curveTo(300, -120, 300, 90);
  s.curveTo(300, 300, 440, 300).curveTo(560, 300, 560, 180);
  s.moveTo(560, -120).lineTo(560, 300);
  s.moveTo(750, -120).lineTo(900, 200);
  s.moveTo(1080, -120).lineTo(860, 420).lineTo(780, 420);
  return s;
}

// The music: 16-bit mono samples at 11025 Hz, soft plucked notes (a sine with a little second
// harmonic, fast attack, exponential decay). Frequencies in Hz, each note `beat` seconds.
constexpr int kRate = 11025;

void addNotes(std::vector<std::int16_t>& pcm, const std::vector<double>& notes, double beat) {
  for (double f : notes) {
    // The fraction is dropped: 0.25 s at 11025 Hz is 2756 samples, not 2756.25. Time restarts at 0
    // for each note, so the envelope brings every note in from silence.
    const int n = static_cast<int>(beat * kRate);
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / kRate;
      // The level rises over the first 10 ms, which avoids a click at the start, while the
      // exponential lets it fade.
      const double env = std::min(1.0, t / 0.01) * std::exp(-3.5 * t);
      const double v = std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t);
      // With the second harmonic v stays within 1.3, so samples stay within 7800, well inside 16
      // bits.
      pcm.push_back(static_cast<std::int16_t>(std::lround(6000 * env * v)));
    }
  }
}

std::vector<std::uint8_t> littleEndian(const std::vector<std::int16_t>& pcm, std::size_t from,
                                       std::size_t to) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = from; i < to; ++i) {
    // Positions past the end of pcm read as silence. The tune has 16 notes of 2756 samples, 44096
    // in all, while 96 frames ask for 44100, so the last block ends with four zero samples.
    const auto v = static_cast<std::uint16_t>(i < pcm.size() ? pcm[i] : 0);
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

// A short click for the button: a decaying 1.2 kHz blip.
Sound click() {
  std::vector<std::int16_t> pcm;
  // 441 samples, or 40 ms. By then the decay has brought the level below 1 percent, so the cut at
  // the end is not heard as a second click.
  for (int i = 0; i < kRate / 25; ++i) {
    const double t = double(i) / kRate;
    pcm.push_back(
        static_cast<std::int16_t>(std::lround(9000 * std::exp(-120 * t) * std::sin(2 * kPi * 1200 * t))));
  }
  Sound s;
  // Format 3 is uncompressed little-endian PCM and rate code 1 is 11025 Hz, so these two have to
  // agree with littleEndian and kRate.
  s.format = 3;
  s.rate = 1;
  s.is16Bit = true;
  s.stereo = false;
  s.sampleCount = static_cast<std::uint32_t>(pcm.size());
  s.data = littleEndian(pcm, 0, pcm.size());
  return s;
}

// Sends the samples of frame `f` (of a timeline at `fps`) as that frame's stream block.
void streamFrame(Movie& m, const std::vector<std::int16_t>& pcm, int f, int fps) {
  // Both ends are computed from the frame number instead of adding a fixed count, so neighbouring
  // blocks meet exactly and rounding does not build up. At 24 fps frame 0 takes samples 0 to 458
  // and frame 1 takes 459 to 918, 459 and then 460 samples.
  const auto from = static_cast<std::size_t>(std::llround(double(f) * kRate / fps));
  const auto to = static_cast<std::size_t>(std::llround(double(f + 1) * kRate / fps));
  m.soundStreamBlock(littleEndian(pcm, from, to));
}

}  // namespace

Movie demoMovie() {
  Movie m(8, 550, 400, 24, movie::Rgba{120, 180, 240, 255});
  const auto daySky = m.defineShape(sky({70, 130, 220, 255}, {200, 230, 255, 255}));
  const auto nightSky = m.defineShape(sky({10, 15, 50, 255}, {60, 50, 110, 255}));
  const auto dayHills = m.defineShape(hills({110, 190, 90, 255}, {60, 150, 60, 255}));
  const auto nightHills = m.defineShape(hills({40, 70, 60, 255}, {20, 45, 40, 255}));
  const auto sun = m.defineShape(disc(700, {255, 250, 200, 255}, {255, 190, 40, 255}));
  const auto sunRays = m.defineShape(rays(800, 1200, {255, 210, 80, 255}));
  const auto moon = m.defineShape(disc(550, {255, 255, 240, 255}, {210, 210, 190, 255}));
  const auto starShape = m.defineShape(star(160, {255, 250, 210, 255}));
  const auto ballShape = m.defineShape(ball());
  const auto cloudShape = m.defineShape(cloud());
  const auto body = m.defineShape(birdBody());
  const auto wingUp = m.defineShape(wing(-420));
  const auto wingMid = m.defineShape(wing(-150));
  const auto wingDown = m.defineShape(wing(200));

  // The bird: a clip of its own that flaps its wing on a four-frame loop.
  Sprite bird;
  // The body stays at depth 1 and only the wing at depth 2 is swapped. The middle pose is used
  // twice, on the way down and on the way up.
  bird.place(1, body);
  bird.place(2, wingUp);
  bird.showFrame();
  bird.replace(2, wingMid).showFrame();
  bird.replace(2, wingDown).showFrame();
  bird.replace(2, wingMid).showFrame();
  // The clip's tags are copied into the movie here, so its frames have to be finished before this
  // call.
  const auto birdClip = m.defineSprite(bird);

  Button play;
  const auto faceUp = m.defineShape(buttonFace({90, 200, 90, 255}, {40, 140, 50, 255}));
  const auto faceOver = m.defineShape(buttonFace({130, 230, 120, 255}, {60, 170, 70, 255}));
  const auto faceDown = m.defineShape(buttonFace({40, 140, 50, 255}, {30, 110, 40, 255}));
  // The normal face also serves as the hit area, so the whole rounded box reacts to the mouse.
  play.records.push_back(ButtonRecord::of(ButtonRecord::Up | ButtonRecord::Hit, faceUp));
  play.records.push_back(ButtonRecord::of(ButtonRecord::Over, faceOver));
  play.records.push_back(ButtonRecord::of(ButtonRecord::Down, faceDown));
  // Runs when the mouse is released over the button, and restarts the timeline that the last day
  // frame stopped.
  play.actions.push_back({ButtonCondAction::OverDownToOverUp, Actions().play()});
  const auto playButton = m.defineButton2(play);
  // The four slots are mouse transitions, and 0 means silence. The third is the change from over
  // to down, so the click sounds on the press.
  m.defineButtonSound(playButton, {0, 0, m.defineSound(click()), 0});

  // A cheerful tune for the day, a slower one an octave down for the night.
  std::vector<std::int16_t> music;
  addNotes(music, {523.25, 659.25, 783.99, 659.25, 698.46, 880.00, 783.99, 783.99}, 0.25);
  addNotes(music, {440.00, 523.25, 659.25, 523.25, 587.33, 698.46, 659.25, 659.25}, 0.25);
  constexpr int kFps = 24;
  // The integer division gives 459, a nominal count; the blocks themselves hold 459 or 460
  // samples.
  m.soundStreamHead(3, 1, true, false, kRate / kFps);
  int streamed = 0;

  // Scene 1: the day.
  m.scene("Day");
  // Scenes and labels take the number of frames shown so far as their position, so both are set
  // before the frame's showFrame. Here that is frame 0.
  m.frameLabel("day");
  // Depth decides what covers what, not the order of the calls: the clouds at 7 and 8 pass in
  // front of the bird at 5 and the ball at 6.
  m.place(1, daySky);
  m.place(2, sunRays, at(translate(430, 90), "rays"));
  m.place(3, sun, at(translate(430, 90), "sun"));
  m.place(4, dayHills);
  m.place(7, cloudShape, at(translate(120, 70), "cloud1"));
  m.place(8, cloudShape, at(transform(330, 150, 0.7, 0.7), "cloud2"));
  m.place(5, birdClip, at(translate(-40, 120), "bird"));
  m.place(6, ballShape, at(translate(80, 300), "ball"));
  constexpr int kDayFrames = 48;
  for (int f = 0; f < kDayFrames; ++f) {
    // Dividing by the last index makes t run from 0 to exactly 1, so the movements reach their end
    // points in the last frame.
    const double t = f / double(kDayFrames - 1);
    if (f > 0) {
      m.move(2, at(transform(430, 90, 1, 1, f * 4.0)));
      m.move(5, at(transform(-40 + t * 420, 120 + 25 * std::sin(t * 4 * kPi), 1, 1,
                             -8 * std::cos(t * 4 * kPi))));
      // A bouncing ball: |sin| arcs, squashed a little at the ground, its colour drifting.
      const double phase = std::fabs(std::sin(t * 3 * kPi));
      const double squash = phase < 0.15 ? 0.85 : 1.0;
      // Three arcs between y = 330 on the ground and 160 at the top. The width grows by the
      // inverse of the height, 0.85 against about 1.18, so the ball keeps its area when squashed.
      m.move(6, at(transform(80 + t * 360, 330 - phase * 170, 1.0 / squash, squash))
                    .withCxform(
                        tint(1 - 0.6 * t, 1, 1, 1, 0, static_cast<int>(90 * t), static_cast<int>(160 * t))));
    }
    if (f > 0) {
      m.move(7, at(translate(120 + f * 0.8, 70)));
      m.move(8, at(transform(330 - f * 0.5, 150, 0.7, 0.7)));
    }
    // Added before this frame's showFrame, so the button appears in the very frame in which the
    // timeline stops.
    if (f == kDayFrames - 1) {
      m.frameLabel("waiting");
      m.place(20, playButton, at(translate(275, 200), "playButton"));
      m.doAction(Actions().stop());
    }
    // streamed runs on through both scenes while f starts again, so the night continues the tune
    // where the day left it.
    streamFrame(m, music, streamed++, kFps);
    m.showFrame();
  }

  // Scene 2: the night, after the button.
  m.scene("Night");
  m.frameLabel("night");
  // The display list carries over from the last day frame, so whatever the night does not use has
  // to be taken away explicitly.
  m.remove(20);
  m.replace(1, nightSky);
  m.replace(4, nightHills);
  m.remove(2);
  // The sun has to leave depth 3 before the moon is placed there: place adds a new character,
  // while replace swaps the one present.
  m.remove(3);
  m.remove(6);
  m.place(3, moon, at(translate(110, 330), "moon"));
  // With no matrix in the Place, the clouds keep the position and size of their last day frame and
  // only get darker.
  m.move(7, Place().withCxform(tint(0.3, 0.3, 0.45, 1)));
  m.move(8, Place().withCxform(tint(0.3, 0.3, 0.45, 1)));
  const int starPos[][2] = {{60, 50},  {150, 110}, {240, 40},  {330, 90},
                            {420, 60}, {500, 130}, {200, 170}, {470, 30}};
  for (int i = 0; i < 8; ++i) {
    // Stars take depths 10 to 17, in sizes that cycle through 0.6, 0.7 and 0.8.
    m.place(static_cast<std::uint16_t>(10 + i), starShape,
            at(transform(starPos[i][0], starPos[i][1], 0.6 + 0.1 * (i % 3), 0.6 + 0.1 * (i % 3))));
  }
  constexpr int kNightFrames = 48;
  for (int f = 0; f < kNightFrames; ++f) {
    const double t = f / double(kNightFrames - 1);
    m.move(3, at(translate(110 + t * 80, 330 - t * 240)));
    for (int i = 0; i < 8; ++i) {
      // Alpha swings between 0.1 and 1 three times during the scene; the offset of 1.3 per star
      // keeps them from twinkling together.
      const double a = 0.55 + 0.45 * std::sin(t * 6 * kPi + i * 1.3);
      m.move(static_cast<std::uint16_t>(10 + i), Place().withCxform(tint(1, 1, 1, a)));
    }
    // The bird is drawn facing right, so a horizontal scale of -1 mirrors it for the flight from x
    // = 520 back to -40.
    m.move(5, at(transform(520 - t * 560, 150 + 20 * std::sin(t * 4 * kPi), -1, 1)));
    streamFrame(m, music, streamed++, kFps);
    m.showFrame();
  }
  return m;
}

}  // namespace swfgen
