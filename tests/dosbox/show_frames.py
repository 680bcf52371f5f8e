# show_frames.py -- a show's frames in DOSBox against the same show's frames on our virtual PC
#
# DOSBox records mode 101h at its own retrace rate (70 Hz), our virtual PC at 59.94 Hz; the show
# is paced by retraces (one fade-in step per two, one ticker frame per one, one fade-out step per
# three), so the frames are matched by retrace count from the first fade-in frame that is not
# black. Colours are compared as the 6-bit DAC values each PC expanded to 8 bits.
import hashlib
import os
import subprocess

import dosbox_run as dr

WIDTH, HEIGHT = 640, 480
BAND_FIRST, BAND_LAST = 419, 458            # the ticker's band, screen lines
VPC_FRAME_S = 1001 / 60000                   # the virtual PC's 640 x 480 frame period
# The first 8 entries of the palette a BIOS mode set to text mode 3 loads (6-bit).
TEXT_MODE_PALETTE = bytes((0, 0, 0, 0, 0, 42, 0, 42, 0, 0, 42, 42, 42, 0, 0, 42, 0, 42, 42, 21, 0, 42, 42, 42))


def digest(data):
    return hashlib.blake2b(data, digest_size=12).digest()


class DosboxFrames:
    """One pass over DOSBox's 640 x 480 recording: per frame the digest of its 6-bit colours,
    whether it is black, the 6-bit palette and the digest of the band's indices."""

    def __init__(self, avi):
        self.path = avi
        self.digests, self.black, self.palettes, self.band = [], [], [], []
        self.indices_after_decode = None
        changes = []                         # frames whose indices differ from the one before
        previous = None
        black_palette = bytes(765)
        for n, (indices, palette8) in enumerate(dr.pal8_frames(avi)):
            palette6 = palette8.translate(dr.DOSBOX_TO_6BIT)
            rgb6 = dr.expand_6bit_rgb(indices, palette6)
            self.digests.append(digest(rgb6))
            self.black.append(rgb6.count(0) == len(rgb6))
            self.palettes.append(palette6)
            self.band.append(digest(indices[BAND_FIRST * WIDTH:(BAND_LAST + 1) * WIDTH]))
            if previous is not None and indices != previous:
                changes.append(n)
            previous = indices
            # FadeIn's blacked palette comes after the decode: the picture is whole here.
            if self.indices_after_decode is None and palette6[:765] == black_palette:
                self.indices_after_decode = indices
        # The last frames may be the switch to text mode: the BIOS has loaded the text mode's
        # palette and memory, but DOSBox still draws them as a 640 x 480 frame until it changes
        # its frame size. They are no frames of mode 101h: drop them.
        while self.palettes and self.palettes[-1][:24] == TEXT_MODE_PALETTE:
            for column in (self.digests, self.black, self.palettes, self.band):
                column.pop()
        self.count = len(self.digests)
        self.changes = [n for n in changes if n < self.count]

    def anchor(self):
        """FadeIn's first frame (entries 0 to 254 black; the mode set's default palette is not)
        and the first frame after it that is not black. DOSBox shows the decode before them, as
        it ignores the refresh-off call."""
        blanked = next((n for n in range(self.count) if self.palettes[n][:765] == bytes(765)), None)
        if blanked is None:
            raise dr.HarnessError("%s: no frame with palette entries 0 to 254 black (FadeIn)" % self.path)
        anchor = next((n for n in range(blanked, self.count) if not self.black[n]), None)
        if anchor is None:
            raise dr.HarnessError("%s: nothing but black after the palette was blacked" % self.path)
        return blanked, anchor

    def ticker_span(self, anchor):
        """The longest run of frames, from the anchor on, whose entries 0 to 254 stay the same:
        the ticker (only entry 255 changes there). Returns (first, last) frame numbers."""
        best, start = (anchor, anchor), anchor
        for n in range(anchor + 1, self.count + 1):
            if n == self.count or self.palettes[n][:765] != self.palettes[start][:765]:
                if n - 1 - start > best[1] - best[0]:
                    best = (start, n - 1)
                start = n
        return best

    def decode_frames(self, blanked):
        """The frames in which the picture was being drawn: from the first change of the screen's
        indices to the last before FadeIn blacked the palette."""
        drawn = [n for n in self.changes if n < blanked]
        if not drawn:
            return 0, 0, 0
        return drawn[0], drawn[-1], drawn[-1] - drawn[0] + 1


def sample_points(indices, palette6, count=64):
    """Pixels above the band whose colour darkens at the fade-out's second step and does not cycle
    with the ticker (not index 255): they mark the frame where the fade-out started."""
    points = []
    step = max(1, (BAND_FIRST * WIDTH) // (count * 8))
    for offset in range(0, BAND_FIRST * WIDTH, step):
        index = indices[offset]
        if index != 255 and max(palette6[3 * index:3 * index + 3]) > 0:
            points.append(offset)
            if len(points) == count:
                break
    return points


class VirtualFrames:
    """The virtual PC's recording (lossless RGB) as digests of its 6-bit colours, and the colours
    at the sample points."""

    def __init__(self, video, points):
        self.digests, self.black, self.samples = [], [], []
        for rgb in dr.rgb_frames(video, WIDTH, HEIGHT):
            rgb6 = rgb.translate(dr.VIRTUAL_TO_6BIT)
            self.digests.append(digest(rgb6))
            self.black.append(rgb6.count(0) == len(rgb6))
            self.samples.append(bytes(rgb6[3 * p + c] for p in points for c in range(3)))
        self.count = len(self.digests)

    def anchor(self):
        n = next((n for n in range(self.count) if not self.black[n]), None)
        if n is None:
            raise dr.HarnessError("the virtual PC's recording is black throughout")
        return n


def record_virtual(exe, key_s, video, extra=()):
    """The show on our virtual PC, headless, Space at key_s, every frame into a lossless video."""
    result = subprocess.run([exe, "--display=headless", "--keys=%.6f:Space" % key_s, "--record=" + video,
                             "--lossless"] + list(extra), capture_output=True, text=True)
    if result.returncode != 0:
        raise dr.HarnessError("%s exited with %d: %s" % (exe, result.returncode, result.stderr[-2000:]))


def frame_detail(dos_avi, dos_n, vpc_video, vpc_n):
    """Where two frames differ, in words."""
    indices, palette8 = dr.frame_at(dr.pal8_frames(dos_avi), dos_n)
    palette6 = palette8.translate(dr.DOSBOX_TO_6BIT)
    dos_rgb = dr.expand_6bit_rgb(indices, palette6)
    vpc_rgb = dr.frame_at(dr.rgb_frames(vpc_video), vpc_n).translate(dr.VIRTUAL_TO_6BIT)
    differ = [p for p in range(WIDTH * HEIGHT) if dos_rgb[3 * p:3 * p + 3] != vpc_rgb[3 * p:3 * p + 3]]
    if not differ:
        return "no pixel differs"
    ys = [p // WIDTH for p in differ]
    xs = [p % WIDTH for p in differ]
    p = differ[0]
    return ("%d pixels differ, lines %d to %d, columns %d to %d; first at (%d, %d): DOSBox index %d "
            "colour %s, virtual PC colour %s" % (len(differ), min(ys), max(ys), min(xs), max(xs), p % WIDTH,
                                                 p // WIDTH, indices[p], tuple(dos_rgb[3 * p:3 * p + 3]),
                                                 tuple(vpc_rgb[3 * p:3 * p + 3])))


class Comparison:
    """DOSBox's frames against the virtual PC's. The fade-in is aligned at the first frame that is
    not black. From the ticker on the two may be a retrace or two apart (the slip): after the
    fade-in's last 25 ms pause the next retrace is 3.6 ms away at DOSBox's 70 Hz but 8.4 ms at our
    59.94 Hz, and a PC that needs longer to set the ticker up shows its first frame a retrace
    later. The slip is measured on the first frames with text, and the virtual PC's key is moved
    until its fade-out starts the same number of retraces after its ticker as DOSBox's."""

    SLIP_MAX = 3

    def __init__(self, dos, vpc_exe, work, vpc_extra=()):
        self.dos = dos
        self.blanked, self.dos_anchor = dos.anchor()
        self.ticker = dos.ticker_span(self.dos_anchor)
        self.fade_out_step2 = self.ticker[1] + 1          # the first frame with entries 0-254 darker
        bare = dos.band[self.ticker[0] - 1]
        self.first_text = next((n for n in range(self.ticker[0], self.ticker[1] + 1) if dos.band[n] != bare),
                               self.ticker[0])
        self.points = sample_points(dos.indices_after_decode, dos.palettes[self.ticker[0]])
        self.video = os.path.join(work, "virtual.mkv")
        self.runs = 0
        self.slip = None
        key_s = (4 + self.fade_out_step2 - self.dos_anchor - 2.5) * VPC_FRAME_S
        for _ in range(4):
            if os.path.exists(self.video):
                os.remove(self.video)
            record_virtual(vpc_exe, key_s, self.video, vpc_extra)
            self.runs += 1
            vpc = VirtualFrames(self.video, self.points)
            self.vpc = vpc
            self.vpc_anchor = vpc.anchor()
            if self.slip is None:
                self.slip = self._measure_slip()
            step2 = self.vpc_fade_out_step2()
            if self.aligned():
                break
            key_s += (self.wanted_step2() - (step2 if step2 is not None else vpc.count)) * VPC_FRAME_S

    def vpc_frame(self, n):
        """The virtual PC's frame for DOSBox's frame n, by the phase n is in."""
        return self.vpc_anchor + n - self.dos_anchor + (self.slip if n >= self.ticker[0] else 0)

    def _measure_slip(self):
        """The offset at which most of the first 60 frames with text are equal (0 when none is)."""
        frames = range(self.first_text, min(self.first_text + 60, self.ticker[1]))
        best, best_count = 0, 0
        for slip in range(-self.SLIP_MAX, self.SLIP_MAX + 1):
            count = sum(1 for n in frames
                        if 0 <= self.vpc_anchor + n - self.dos_anchor + slip < self.vpc.count and
                        self.vpc.digests[self.vpc_anchor + n - self.dos_anchor + slip] == self.dos.digests[n])
            if count > best_count:
                best, best_count = slip, count
        return best

    def wanted_step2(self):
        """The virtual PC's frame that must show the fade-out's second step."""
        return self.vpc_frame(self.fade_out_step2)

    def aligned(self):
        return self.vpc_fade_out_step2() == self.wanted_step2()

    def vpc_fade_out_step2(self):
        start = self.vpc_frame(self.first_text)
        if start >= self.vpc.count:
            return None
        return next((n for n in range(start, self.vpc.count) if self.vpc.samples[n] != self.vpc.samples[start]),
                    None)

    def phase(self, k):
        """The show's part at frame k after the anchor."""
        n = self.dos_anchor + k
        if n < self.ticker[0]:
            return "fade-in"
        if n <= self.ticker[1]:
            return "ticker"
        return "fade-out"

    def last_frame(self):
        """The fade-out's last step, the first black frame after the ticker. The black frames
        after it are the pause before the switch to text mode: 35 ms, which is a count of frames
        that depends on the refresh rate (three at 70 Hz, two or three at 59.94 Hz)."""
        return next((n for n in range(self.ticker[1] + 1, self.dos.count) if self.dos.black[n]), self.dos.count - 1)

    def compared(self):
        return self.last_frame() + 1 - self.dos_anchor

    def mismatches(self):
        """Frames (k after the anchors) where the two differ, or that the virtual PC's recording
        does not have, from the first fade-in frame to the fade-out's last step."""
        bad = []
        for k in range(self.compared()):
            n = self.dos_anchor + k
            # Between the fade-in's last step and the first text the band is bare: either offset.
            candidates = {self.vpc_frame(n)}
            if self.ticker[0] <= n < self.first_text:
                candidates.add(self.vpc_anchor + k)
            if not any(v < self.vpc.count and self.vpc.digests[v] == self.dos.digests[n] for v in candidates):
                bad.append(k)
        return bad

    def describe(self, k):
        v = self.vpc_frame(self.dos_anchor + k)
        if v >= self.vpc.count:
            return "frame %d (%s): the virtual PC's recording has ended" % (k, self.phase(k))
        return "frame %d (%s): %s" % (k, self.phase(k), frame_detail(self.dos.path, self.dos_anchor + k,
                                                                     self.video, v))

    def ticker_frames(self):
        return self.ticker[1] - self.ticker[0] + 1

    def still_ticker_frames(self):
        """Ticker frames whose band shows the same indices as the frame before while glyphs are
        in it (the last 8 frames of each run of the message show the bare band)."""
        bare = self.dos.band[self.ticker[0] - 1]
        still = []
        for n in range(self.ticker[0] + 1, self.ticker[1] + 1):
            if self.dos.band[n] == self.dos.band[n - 1] and self.dos.band[n] != bare:
                still.append(n - self.dos_anchor)
        return still
