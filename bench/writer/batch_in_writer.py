#!/usr/bin/python3
# Times the batch window's run inside a headless LibreOffice with the
# extension installed, over long passages: one paragraph of 1,200 and of
# 5,000 words, and 5,000 words in 454 paragraphs.
#   batch_in_writer.py OXT [ROUNDS [PASSAGE...]]   (passages by number, 1-3)
# As root it installs into the shared installation (all unopkg allows) and
# removes the extension after; run one at a time (flock /work/writer-test.lock).
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import uno
from com.sun.star.beans import PropertyValue

oxt = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
chosen = [int(a) for a in sys.argv[3:]] or [1, 2, 3]
work = tempfile.mkdtemp(prefix="sonavel-bench-writer-")
home = os.path.join(work, "home")
config = os.path.join(work, "settings.ini")
os.makedirs(home)
with open(config, "w", encoding="utf-8") as f:
    f.write("[Options]\n")
env = dict(os.environ, SONAVEL_HOME=home, SONAVEL_CONFIG=config)
pipe = "sonavel_bench_%d" % os.getpid()
profile = "file://" + os.path.join(work, "profile")
unopkg = shutil.which("unopkg")
shared = os.geteuid() == 0
install = [unopkg, "add", "--force"] + (["--shared"] if shared else ["-env:UserInstallation=" + profile]) + [oxt]
if subprocess.run(install, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT).returncode != 0:
    sys.exit("unopkg add failed")
proc = subprocess.Popen([shutil.which("soffice"), "--headless", "--invisible", "--norestore", "--nologo",
                         "--nodefault", "-env:UserInstallation=" + profile, "--accept=pipe,name=%s;urp;" % pipe],
                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

SENTENCE = "The little garden of the teacher is green today, isn't it?"  # 11 words
PASSAGES = [
    ("1,200 words, one paragraph", " ".join([SENTENCE] * 109)),
    ("5,000 words, one paragraph", " ".join([SENTENCE] * 455)),
    ("5,000 words, 454 paragraphs", "\r".join([SENTENCE] * 454)),
]


def props(**kw):
    out = []
    for k, v in kw.items():
        p = PropertyValue()
        p.Name, p.Value = k, v
        out.append(p)
    return tuple(out)


try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    ctx = None
    for _ in range(120):
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            time.sleep(0.5)
    if ctx is None:
        sys.exit("the office did not start")
    smgr = ctx.ServiceManager
    desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    helper = smgr.createInstanceWithContext("com.sun.star.frame.DispatchHelper", ctx)
    forms = smgr.createInstanceWithContext("org.sonavel.writer.FormWindows", ctx)

    def window(name, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            if forms.hasByName(name):
                return forms.getByName(name)
            time.sleep(0.05)
        return None

    def click(dialog, name):
        dialog.getControl(name).getAccessibleContext().doAccessibleAction(0)

    for label, text in (PASSAGES[i - 1] for i in chosen):
        times = []
        for _ in range(rounds):
            doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, props(Hidden=True))
            doc.getText().setString(text)
            doc.getCurrentController().select(doc.getText())
            frame = doc.getCurrentController().getFrame()
            t = threading.Thread(target=lambda: helper.executeDispatch(frame, "vnd.sonavel:wdSymbol_Bat", "", 0, ()),
                                 daemon=True)
            t.start()
            dlg = window("frmPY")
            if dlg is None:
                sys.exit("the batch window did not open")
            m = dlg.getModel()
            t0 = time.time()
            click(dlg, "cmdStart")
            while not m.getByName("lblBack").Label.startswith("用时 "):
                if time.time() - t0 > 600:
                    sys.exit("the run did not end")
                time.sleep(0.01)
            times.append(time.time() - t0)
            click(dlg, "cmdEnd")
            t.join(60)
            slashes = doc.getText().getString().count("/")
            doc.close(True)
        print("%-28s %s s  (%d marks)" % (label, " / ".join("%.2f" % x for x in times), slashes), flush=True)
finally:
    try:
        desktop.terminate()
    except Exception:
        pass
    try:
        proc.wait(timeout=20)
    except Exception:
        os.killpg(proc.pid, 9)
    if shared:
        subprocess.run([unopkg, "remove", "--shared", "org.sonavel.writer"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.STDOUT)
    shutil.rmtree(work, ignore_errors=True)
