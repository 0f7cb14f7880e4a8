#!/usr/bin/python3
"""Is the fax page legible? One A4 letter, rendered by Ghostscript at 100,
150, 200 and 300 dpi, is made into a fax page by telvora-send and by
ImageMagick's one-liner; tesseract reads both pages and each reading is
scored against the letter's text (the share of its characters found in
order). Prints a table, ours beside ImageMagick's, with the goals: at least
ImageMagick's score minus 0.005 at every resolution and 0.97 at 100 dpi.

    bench/faximage/ocr_bench.py [--bin build/bin] [--dpi 100,150,200,300] [--keep DIR]
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

LETTER = """\
Dear Ms Hollander,
Thank you for your letter of 14 March and for the samples of the new
packaging, which arrived safely on Tuesday morning. Our workshop has
looked at them closely, and we are pleased with the quality of the
printing and with the strength of the folded corners.
Before we place a firm order we would like to settle three questions.
First, can you deliver 4,500 boxes of the medium size by the end of May,
and a further 2,000 of the large size in the second week of June?
Second, the price list gives 0.38 per box for orders above 5,000; would
you apply that price to the combined order of 6,500 boxes?
Third, our warehouse in Bremen closes at four o'clock in the afternoon.
Please ask your driver to telephone the gate on 0421 598 2270 about an
hour before he arrives, so that a forklift is ready for the pallets.
We would also be grateful for a copy of your delivery terms, since the
sheet enclosed with the samples was missing its second page.
If everything can be arranged as described, we expect to confirm the
order by fax within the next ten days. Should you have any questions,
please do not hesitate to call me directly on extension 214.
With kind regards,
Margaret Oyelaran, Purchasing Department
"""

A4_POINTS = (595, 842)


def postscript(text):
    """The letter as a one-page PostScript program: 11-point Times."""
    out = ["%!PS-Adobe-3.0", "%%BoundingBox: 0 0 595 842", "%%Pages: 1", "%%Page: 1 1",
           "/Times-Roman findfont 11 scalefont setfont"]
    y = 760
    for line in text.splitlines():
        safe = line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
        out.append("72 %d moveto (%s) show" % (y, safe))
        y -= 16
    out += ["showpage", "%%EOF"]
    return "\n".join(out) + "\n"


def normalise(text):
    return re.sub(r"\s+", " ", text).strip()


def score(truth, reading):
    """Share of the letter's characters that the reading has, in order."""
    t, r = normalise(truth), normalise(reading)
    matcher = difflib.SequenceMatcher(None, t, r, autojunk=False)
    return sum(b.size for b in matcher.get_matching_blocks()) / len(t)


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def ocr(path):
    # One thread: tesseract's own threads only spin on a busy machine.
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    return run(["tesseract", path, "stdout", "--psm", "6"], env=env, timeout=300).stdout.decode("utf-8", "replace")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(here, "..", "..", "build", "bin"))
    parser.add_argument("--dpi", default="100,150,200,300")
    parser.add_argument("--keep", default="")
    opts = parser.parse_args()
    send = os.path.join(os.path.abspath(opts.bin), "telvora-send")
    for tool in ("gs", "tesseract", "convert-im6.q16"):
        if not shutil.which(tool):
            sys.exit("%s is missing" % tool)

    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ)
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("TELVORA_PROGRAM_DIR", "program")):
            os.makedirs(os.path.join(root, sub))
            env[var] = os.path.join(root, sub)
        for name in os.listdir(opts.bin):
            if name.endswith(".pcf"):
                shutil.copy(os.path.join(opts.bin, name), env["TELVORA_PROGRAM_DIR"])
        ps = os.path.join(root, "letter.ps")
        with open(ps, "w") as f:
            f.write(postscript(LETTER))

        print("%-6s %-12s %8s %8s %8s  %s" % ("dpi", "picture", "ours", "im", "goal", "result"))
        ok = True
        for dpi in [int(d) for d in opts.dpi.split(",")]:
            page = os.path.join(root, "letter-%d.png" % dpi)
            run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r%d" % dpi,
                 "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + page, ps])
            ours = os.path.join(root, "ours-%d.tif" % dpi)
            im = os.path.join(root, "im-%d.tif" % dpi)
            run([send, "--fax-only", ours, page], env=env)
            run(["convert-im6.q16", page, "-colorspace", "Gray", "-resize", "1728x2200!", "-dither",
                 "FloydSteinberg", "-monochrome", "-compress", "Fax", im])
            s_ours, s_im = score(LETTER, ocr(ours)), score(LETTER, ocr(im))
            goal = s_im - 0.005
            if dpi == 100:
                goal = max(goal, 0.97)
            met = s_ours >= goal
            ok = ok and met
            w, h = round(A4_POINTS[0] * dpi / 72), round(A4_POINTS[1] * dpi / 72)
            print("%-6d %-12s %8.3f %8.3f %8.3f  %s" % (dpi, "%dx%d" % (w, h), s_ours, s_im, goal,
                                                       "ok" if met else "MISSED"))
            if opts.keep:
                os.makedirs(opts.keep, exist_ok=True)
                for path in (page, ours, im):
                    shutil.copy(path, opts.keep)
        print("every goal met" if ok else "some goal missed")


if __name__ == "__main__":
    main()
