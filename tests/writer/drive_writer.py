#!/usr/bin/python3
# Drives a headless LibreOffice with the extension installed: commands
# dispatched on a lesson annotate it as the other programs do.
#   drive_writer.py OXT LESSON.docx TABLE_LESSON.docx OUTDIR
# Exit 0 when every check holds; 77 when no office can be started (skipped).
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import uno
import unohelper
from com.sun.star.beans import PropertyValue
from com.sun.star.beans import XPropertyChangeListener

oxt, lesson, table_lesson, outdir = (os.path.abspath(a) for a in sys.argv[1:5])
os.makedirs(outdir, exist_ok=True)
work = tempfile.mkdtemp(prefix="sonavel-writer-")
home = os.path.join(work, "home")
config = os.path.join(work, "settings.ini")
os.makedirs(home)
# The office locks what it opens with a file beside it: it works on copies,
# so no lock is ever left beside the fixtures.
for name in ("lesson", "table_lesson"):
    copy = os.path.join(work, name + ".docx")
    shutil.copyfile(globals()[name], copy)
    globals()[name] = copy
env = dict(os.environ, SONAVEL_HOME=home, SONAVEL_CONFIG=config)
pipe = "sonavel_writer_%d" % os.getpid()
office = shutil.which("soffice")
if not office:
    print("no soffice: skipped")
    sys.exit(77)
# The extension: for a user, into the test's own profile; as root (CI),
# which unopkg allows only for the shared installation, there, removed again
# at the end.
profile = "file://" + os.path.join(work, "profile")
unopkg = shutil.which("unopkg")
shared = os.geteuid() == 0
install = [unopkg, "add", "--force"] + (["--shared"] if shared else ["-env:UserInstallation=" + profile]) + [oxt]
if subprocess.run(install, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT).returncode != 0:
    print("unopkg add failed")
    sys.exit(1)
proc = subprocess.Popen([office, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
                         "-env:UserInstallation=" + profile,
                         "--accept=pipe,name=%s;urp;" % pipe], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
failures = []


def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def props(**kw):
    out = []
    for k, v in kw.items():
        p = PropertyValue()
        p.Name, p.Value = k, v
        out.append(p)
    return tuple(out)


def settings(**kw):
    with open(config, "w", encoding="utf-8") as f:
        f.write("[Options]\n")
        for k, v in kw.items():
            f.write("%s=%s\n" % (k, v))
    time.sleep(0.3)  # the store looks at the file at most every 200 ms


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
        print("the office did not start: skipped")
        sys.exit(77)
    smgr = ctx.ServiceManager
    desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    helper = smgr.createInstanceWithContext("com.sun.star.frame.DispatchHelper", ctx)

    def open_doc(path):
        return desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, props(Hidden=True))

    def run(doc, tag):
        helper.executeDispatch(doc.getCurrentController().getFrame(), "vnd.sonavel:" + tag, "", 0, ())

    forms = smgr.createInstanceWithContext("org.sonavel.writer.FormWindows", ctx)

    def start(doc, tag):
        """Dispatches in a thread of its own: a window the command opens
        waits for the user, here the test."""
        t = threading.Thread(target=run, args=(doc, tag), daemon=True)
        t.start()
        return t

    def window(name, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            if forms.hasByName(name):
                return forms.getByName(name)
            time.sleep(0.05)
        return None

    # The office puts an access key of its own after a caption naming none:
    # the add-in names an invisible one.
    def caption(text):
        return text[:-2] if text.endswith("~\u200b") else text

    def captions(dialog, *names):
        m = dialog.getModel()
        return [caption(m.getByName(n).Label) for n in names]

    def click(dialog, name):
        """Clicks a control as the user does, through the office's
        accessibility: the click is queued to the office's own loop, where
        the dialog's listeners run."""
        dialog.getControl(name).getAccessibleContext().doAccessibleAction(0)

    def until(condition, timeout=30, pause=0.01):
        end = time.time() + timeout
        while time.time() < end:
            if condition():
                return True
            time.sleep(pause)
        return False

    def run_ended(dialog):
        return dialog.getModel().getByName("lblBack").Label.startswith("用时 ")

    class Recorder(unohelper.Base, XPropertyChangeListener):
        def __init__(self):
            self.values = []

        def propertyChange(self, event):
            self.values.append(event.NewValue)

        def disposing(self, event):
            pass

    def batch(doc):
        """A whole batch through the window: start, then close."""
        command = start(doc, "wdSymbol_Bat")
        dlg = window("frmPY")
        if dlg is None:
            return False
        click(dlg, "cmdStart")
        ended = until(lambda: run_ended(dlg))
        click(dlg, "cmdEnd")
        command.join(20)
        return ended and not command.is_alive()

    def paragraphs(doc):
        out = []
        en = doc.getText().createEnumeration()
        while en.hasMoreElements():
            p = en.nextElement()
            if p.supportsService("com.sun.star.text.Paragraph"):
                out.append(p.getString())
        return out

    # 1. A command on a word of the lesson: right of the word, and the caret
    #    moves on so that the next click takes the next word.
    settings()
    doc = open_doc(lesson)
    vc = doc.getCurrentController().getViewCursor()
    vc.gotoStart(False)
    vc.goRight(1, False)
    original = paragraphs(doc)
    run(doc, "wdSymbol_one")
    first = paragraphs(doc)[0]
    check("wdSymbol_one annotates the word right of it: %r" % first,
          first.startswith("The/") and first != original[0])
    run(doc, "wdSymbol_one")
    second = paragraphs(doc)[0]
    check("a second click annotates the next word: %r" % second, "Little/" in second)
    # One undo step per command.
    um = doc.getUndoManager()
    um.undo()
    check("one undo step removes a command's work", paragraphs(doc)[0] == first)
    um.undo()
    check("and the one before", paragraphs(doc)[0] == original[0])

    # The right-click entries: with the right-click switch on, the first
    # entry for a word at the insertion point is "标注音标".
    run(doc, "wdSymbol_RightMenu")
    vc.gotoStart(False)
    vc.goRight(1, False)
    run(doc, "menu?choose=0")
    check("the right-click entry 标注音标 annotates the word: %r" % paragraphs(doc)[0],
          paragraphs(doc)[0].startswith("The/"))
    run(doc, "wdSymbol_RightMenu")
    # A batch at an insertion point asks for a selection in the office's own
    # message box (answered at once by a headless office) and changes nothing.
    before = paragraphs(doc)
    vc.gotoStart(False)
    run(doc, "wdSymbol_Bat")
    check("a batch without a selection changes nothing", paragraphs(doc) == before)
    doc.close(True)

    # 2. The batch window over the table lesson: its captions, its progress
    #    advancing during the run, the cells annotated when the run ends.
    doc = open_doc(table_lesson)
    vc = doc.getCurrentController().getViewCursor()
    doc.getCurrentController().select(doc.getText())
    command = start(doc, "wdSymbol_Bat")
    dlg = window("frmPY")
    check("the batch window opens", dlg is not None)
    if dlg is not None:
        m = dlg.getModel()
        check("its title: %r" % m.Title, m.Title == "批量音标标注")
        got = captions(dlg, "chkActive", "cmdStart", "cmdEnd")
        check("its controls' captions: %r" % got, got == ["防停止响应", "开始", "退出"])
        t0 = time.time()
        click(dlg, "cmdStart")
        check("the run ends with its time", until(lambda: run_ended(dlg)))
        print("batch over the table lesson: %.2f s; %s" % (time.time() - t0, m.getByName("lblBack").Label))
        tables = doc.getTextTables()

        def cell_text():
            return tables.getByIndex(0).getCellByPosition(0, 1).getString() if tables.getCount() else ""
        until(lambda: "/" in cell_text(), 10)
        check("the table's cells are annotated when the run ends: %r" % cell_text(), "/" in cell_text())
        check("start is disabled after a whole run", not m.getByName("cmdStart").Enabled)
        click(dlg, "cmdEnd")
    command.join(20)
    check("退出 closes the window and ends the command", not command.is_alive() and not forms.hasByName("frmPY"))
    um = doc.getUndoManager()
    um.undo()
    tables = doc.getTextTables()
    check("the whole batch is one undo step",
          "/" not in tables.getByIndex(0).getCellByPosition(0, 1).getString())
    um.redo()
    doc.storeToURL(uno.systemPathToFileUrl(os.path.join(outdir, "table-right.odt")), props(FilterName="writer8"))
    doc.close(True)

    # 2b. A longer passage: the percentage and the bar advance during the
    #     run (read meanwhile), and the words go into the document as it goes.
    doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, props(Hidden=True))
    doc.getText().setString("\r".join(["The little garden of the teacher is green today, isn't it?"] * 100))
    doc.getCurrentController().select(doc.getText())
    command = start(doc, "wdSymbol_Bat")
    dlg = window("frmPY")
    check("the batch window opens over a new document", dlg is not None)
    if dlg is not None:
        m = dlg.getModel()
        seen, widths = [], []

        def watch():
            seen.append(m.getByName("lblBack").Label)
            widths.append(m.getByName("lblprogress").Width)
            return seen[-1].startswith("用时 ")
        t0 = time.time()
        click(dlg, "cmdStart")
        until(watch, 60, 0)
        shown = []
        for v in seen:
            if v.endswith("%") and (not shown or shown[-1] != v):
                shown.append(v)
        print("1,100 words: %.2f s; percentages seen: %s" % (time.time() - t0, " ".join(v.replace(" ", "") for v in shown)))
        numbers = [int(v.split()[0]) for v in shown]
        check("the percentage advances during the run (%d values)" % len(numbers),
              len(numbers) >= 5 and numbers == sorted(numbers) and numbers[-1] > numbers[0])
        check("the bar grows with it", len(set(widths)) >= 5)
        click(dlg, "cmdEnd")
    command.join(30)
    check("and the words are annotated", doc.getText().getString().count("/") >= 2 * 1000)
    annotated = paragraphs(doc)[0]

    def phonetic_runs(paragraph):
        runs, pe = 0, paragraph.createEnumeration()
        while pe.hasMoreElements():
            if pe.nextElement().CharFontName == "Vokalith":
                runs += 1
        return runs
    sentence_runs = phonetic_runs(doc.getText().createEnumeration().nextElement())
    doc.close(True)

    # 2c. The same sentences as one long paragraph: each word annotated
    #     exactly as in a paragraph of its own, in as many phonetic runs, and
    #     one undo step takes it all back.
    long_text = " ".join(["The little garden of the teacher is green today, isn't it?"] * 40)
    doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, props(Hidden=True))
    doc.getText().setString(long_text)
    doc.getCurrentController().select(doc.getText())
    t0 = time.time()
    check("a batch over a paragraph of 440 words runs", batch(doc))
    print("440 words in one paragraph: %.2f s" % (time.time() - t0))
    got = paragraphs(doc)
    check("its words are annotated as in paragraphs of their own",
          len(got) == 1 and got[0] == " ".join([annotated] * 40))
    runs = phonetic_runs(doc.getText().createEnumeration().nextElement())
    check("in the phonetic font (%d runs, %d a sentence)" % (runs, sentence_runs),
          sentence_runs > 0 and runs == 40 * sentence_runs)
    doc.getUndoManager().undo()
    check("one undo step gives the paragraph back", paragraphs(doc) == [long_text])
    doc.close(True)

    # 2d. A table inside a table's cell: the inner cells are annotated too.
    doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, props(Hidden=True))
    doc.getText().setString("Words")
    outer = doc.createInstance("com.sun.star.text.TextTable")
    outer.initialize(1, 2)
    doc.getText().insertTextContent(doc.getText().getEnd(), outer, False)
    outer.getCellByName("B1").setString("green")
    cell = outer.getCellByName("A1")
    cell.setString("hello")
    inner = doc.createInstance("com.sun.star.text.TextTable")
    inner.initialize(2, 1)
    cell.insertTextContent(cell.getEnd(), inner, False)
    tables = doc.getTextTables()
    inner = [tables.getByIndex(i) for i in range(tables.getCount()) if tables.getByIndex(i).getName() != outer.getName()][0]
    inner.getCellByName("A1").setString("apple")
    inner.getCellByName("A2").setString("tree")
    doc.getText().insertString(doc.getText().getEnd(), "world", False)
    doc.getCurrentController().select(doc.getText())
    check("a batch over nested tables runs", batch(doc))
    got = [outer.getCellByName("A1").createEnumeration().nextElement().getString(), inner.getCellByName("A1").getString(),
           inner.getCellByName("A2").getString(), outer.getCellByName("B1").getString()]
    check("the cells of the inner table and the outer one are annotated: %r" % got,
          all(t.count("/") == 2 for t in got))
    doc.close(True)

    # 3. Above and below as ruby, kept in .odt.
    for placement, name in (("1", "above"), ("2", "below")):
        settings(音标位置=placement)
        doc = open_doc(lesson)
        doc.getCurrentController().select(doc.getText())
        check("%s: the batch window runs" % name, batch(doc))
        rubies = 0
        en = doc.getText().createEnumeration()
        positions = set()
        while en.hasMoreElements():
            p = en.nextElement()
            if not p.supportsService("com.sun.star.text.Paragraph"):
                continue
            pe = p.createEnumeration()
            while pe.hasMoreElements():
                portion = pe.nextElement()
                try:
                    if portion.RubyText:
                        rubies += 1
                        positions.add(portion.RubyPosition)
                except Exception:
                    pass
        check("%s: words carry their phonetic as ruby (%d)" % (name, rubies), rubies > 20)
        check("%s: ruby position %s" % (name, sorted(positions)), positions == {0 if name == "above" else 1})
        out = os.path.join(outdir, "lesson-%s.odt" % name)
        doc.storeToURL(uno.systemPathToFileUrl(out), props(FilterName="writer8"))
        doc.close(True)
    # 4. The settings dialog, opened from its command: its captions, and a
    #    change the next command uses (the marks around the phonetic).
    settings()
    doc = open_doc(lesson)
    vc = doc.getCurrentController().getViewCursor()
    command = start(doc, "wdSymbol_setting")
    dlg = window("frmSetting")
    check("the settings dialog opens", dlg is not None)
    if dlg is not None:
        check("its title: %r" % dlg.getModel().Title, dlg.getModel().Title == "设置")
        got = captions(dlg, "OKButton", "CancelButton", "chkUnicode", "chkYB")
        check("its captions: %r" % got, got == ["确定", "取消", "免字体支持", "音标"])
        dlg.getControl("txtLeftCharter").setText("[")
        dlg.getControl("txtRightCharter").setText("]")
        click(dlg, "OKButton")
    command.join(20)
    check("确定 closes it", not command.is_alive() and not forms.hasByName("frmSetting"))
    vc.gotoStart(False)
    vc.goRight(1, False)
    run(doc, "wdSymbol_one")
    first = paragraphs(doc)[0]
    check("the next command writes the new marks: %r" % first, first.startswith("The[TE]"))
    doc.close(True)
    # 5. A window that stays open (the dictionary manager, modeless): the
    #    command returns, and a click in the window later still reaches the
    #    add-in (here the look-up of the word the cursor was on).
    doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, props(Hidden=True))
    doc.getText().setString("hello world")
    doc.getCurrentController().getViewCursor().gotoStart(False)
    run(doc, "wdSymbol_Dict")
    dlg = window("frmDict", 10)
    check("the dictionary manager stays open after its command", dlg is not None)
    if dlg is not None:
        m = dlg.getModel()
        got = captions(dlg, "cmdRead", "cmdSpeek", "cmdImportAdd")
        check("its captions: %r, word %r" % (got, m.getByName("txtWord").Text),
              got == ["获取", "朗读", "导入外部词典"] and m.getByName("txtWord").Text.strip() == "hello")
        click(dlg, "cmdRead")
        found = until(lambda: any(m.getByName("txtInfo(%d)" % i).Text for i in range(3)), 10)
        check("获取 looks the word up: %r" % [m.getByName("txtInfo(%d)" % i).Text for i in range(3)], found)
    # Its document closing takes the window with it; the next command opens it anew.
    doc.close(True)
    check("the window goes with its document", until(lambda: not forms.hasByName("frmDict"), 5))
    doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, props(Hidden=True))
    doc.getText().setString("apple tree")
    doc.getCurrentController().getViewCursor().gotoStart(False)
    run(doc, "wdSymbol_Dict")
    dlg = window("frmDict", 10)
    check("and opens again over the next one: %r" % (dlg.getModel().getByName("txtWord").Text if dlg else None),
          dlg is not None and dlg.getPosSize().Width > 0 and dlg.getModel().getByName("txtWord").Text.strip() == "apple")
    doc.close(True)
    # 6. The symbol chart (modeless) follows the cursor: every insertion
    #    point the user moves to gets the phonetic font.
    doc = open_doc(lesson)
    vc = doc.getCurrentController().getViewCursor()
    vc.gotoStart(False)
    run(doc, "wdSymbol_symb")
    dlg = window("frmInserSymbol", 10)
    check("the symbol chart opens: %r" % (dlg.getModel().Title if dlg else None),
          dlg is not None and dlg.getModel().Title == "音标符号对照表")
    if dlg is not None:
        got = [dlg.getModel().getByName("lblSymTip(%d)" % i).Label for i in (0, 1, 19)]
        check("its cells: %r" % got, got == ["A", "B", ":"])
        vc.gotoEnd(False)
        check("the insertion point moved to takes the phonetic font: %r" % vc.CharFontName,
              until(lambda: vc.CharFontName == "Vokalith", 5))
    doc.close(True)
finally:
    try:
        desktop.terminate()
    except Exception:
        pass
    try:
        proc.wait(timeout=20)
    except Exception:
        os.killpg(proc.pid, 9)  # the office with its launcher
    if shared:
        subprocess.run([unopkg, "remove", "--shared", "org.sonavel.writer"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.STDOUT)
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
