import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";

import { DemoInvite, SelfCheckList } from "./actions/SelfCheck.jsx";
import ManualActions from "./actions/ManualActions.jsx";
import { passed, runSmoke } from "./actions/smoke.js";
import { detectLang, documentLang, otherLang, pick, textsOf } from "./i18n/lang.js";
import Footer from "./layout/Footer.jsx";
import { Banner, TopBar } from "./layout/TopBar.jsx";
import FrameLog, { LogBar, SearchBox } from "./log/FrameLog.jsx";
import { useLogView } from "./log/useLogView.js";
import { errorText, invoke, listen } from "./native.js";
import { writeClipboard } from "./notices/clipboard.js";
import { openExternal } from "./notices/links.js";
import Toast from "./notices/Toast.jsx";
import UpdateQuestion from "./notices/UpdateQuestion.jsx";
import { findUpdate } from "./notices/updateCheck.js";
import { useToast } from "./notices/useToast.js";
import SetupWizard from "./prefs/SetupWizard.jsx";
import { needsWizard, parsePreferences, readStoredText, storePreferences } from "./prefs/preferences.js";
import ReportDialog from "./report/ReportDialog.jsx";
import { exportFileName, exportText, submissionBody } from "./report/submission.js";
import { countFrames } from "./session/counters.js";
import { connectAddress, createArgs, INITIAL_DEVICE, INITIAL_FORM } from "./session/form.js";
import SessionPanel from "./session/SessionPanel.jsx";
import StatusBar from "./session/StatusBar.jsx";
import { DEMO_PAGE, homePage, LEADS_ENDPOINT } from "./site.js";

const EMPTY_CATALOGUE = { cp: [], csms: [] };

// A listener that cannot be registered (no native side, as in a plain
// browser) leaves the page usable; there is just nothing to hear.
function subscribe(name, fn) {
  try {
    return listen(name, fn);
  } catch {
    return () => {};
  }
}

// The page's one root component: it holds every piece of page state and draws
// the whole window from it.
export default function PageRoot() {
  const [lang, setLang] = useState(detectLang);
  const [wizardOpen, setWizardOpen] = useState(() => needsWizard(readStoredText()));
  const [wizardScenario, setWizardScenario] = useState("csms");
  const [wizardVersion, setWizardVersion] = useState("1.6");
  const [form, setForm] = useState(INITIAL_FORM);
  const [device, setDevice] = useState(INITIAL_DEVICE);
  const [session, setSession] = useState(null);
  const [frames, setFrames] = useState([]);
  const [results, setResults] = useState([]);
  const [catalogue, setCatalogue] = useState(EMPTY_CATALOGUE);
  const [filter, setFilter] = useState("all");
  const [search, setSearch] = useState("");
  const [busy, setBusy] = useState(false);
  const [appVersion, setAppVersion] = useState("0.1.0");
  const [reportOpen, setReportOpen] = useState(false);
  const [reportText, setReportText] = useState("");
  const [note, setNote] = useState("");
  const [email, setEmail] = useState("");
  const [company, setCompany] = useState("");
  const [submitStatus, setSubmitStatus] = useState("idle");
  const [updateUrl, setUpdateUrl] = useState(null);
  const [toast, showToast] = useToast();

  const t = textsOf(lang);
  // Replies and timers land after later renders: they speak the language and
  // see the list of the moment they finish, not of the moment they started.
  const now = useRef({ lang, frames });
  useLayoutEffect(() => {
    now.current = { lang, frames };
  }, [lang, frames]);
  const say = useCallback((key) => showToast(textsOf(now.current.lang)[key]), [showToast]);
  const sayIn = useCallback((zh, en) => showToast(pick(now.current.lang, zh, en)), [showToast]);

  useLayoutEffect(() => {
    document.documentElement.lang = documentLang(lang);
  }, [lang]);

  // Stored choices win over the engine's language and the form's defaults.
  useEffect(() => {
    const stored = parsePreferences(readStoredText());
    if (stored.mode || stored.version) {
      setForm((f) => ({ ...f, ...(stored.mode && { mode: stored.mode }), ...(stored.version && { version: stored.version }) }));
    }
    if (stored.lang) setLang(stored.lang);
  }, []);

  useEffect(() => {
    invoke("app_version")
      .then((version) => setAppVersion(String(version)))
      .catch(() => {});
  }, []);

  // Every change of the version asks again; replies apply in arrival order.
  useEffect(() => {
    invoke("get_actions", { version: form.version })
      .then((reply) => setCatalogue(reply))
      .catch(() => {});
  }, [form.version]);

  const shownId = session?.id ?? null;
  useEffect(() => {
    const offFrames = subscribe("frames-updated", (payload) => {
      if (shownId === null || payload.sessionId === shownId) flushSync(() => setFrames(payload.frames));
    });
    const offSession = subscribe("session-updated", (payload) => setSession(payload.info));
    return () => {
      offFrames();
      offSession();
    };
  }, [shownId]);

  const counts = useMemo(() => countFrames(frames), [frames]);
  const { shown, texts } = useLogView(frames, filter, search, shownId);

  const setField = useCallback((key, value) => setForm((f) => ({ ...f, [key]: value })), []);
  const setDeviceField = useCallback((key, value) => setDevice((d) => ({ ...d, [key]: value })), []);

  const notifyLink = useCallback(
    (key, url) => showToast(`${textsOf(now.current.lang)[key]} ${url}`),
    [showToast],
  );
  const open = (url) => openExternal(url, notifyLink);
  const openHome = () => open(homePage(lang));

  function toggleLanguage() {
    const next = otherLang(lang);
    setLang(next);
    storePreferences({ mode: form.mode, version: form.version, lang: next });
  }

  function completeWizard() {
    storePreferences({ mode: wizardScenario, version: wizardVersion, lang });
    setForm((f) => ({ ...f, mode: wizardScenario, version: wizardVersion }));
    setWizardOpen(false);
  }

  async function createAndStart() {
    setBusy(true);
    try {
      const reply = await invoke("create_session", createArgs(form, device));
      await invoke("start_session", { id: reply.info.id });
      setSession({ ...reply.info, connected: false });
      setFrames([]);
      setResults([]);
      say("badge");
    } catch (e) {
      showToast(errorText(e));
    } finally {
      setBusy(false);
    }
  }

  async function stopSession() {
    try {
      await invoke("stop_session", { id: session.id });
      say("statusIdle");
    } catch (e) {
      showToast(errorText(e));
    }
  }

  async function copyConnectAddress() {
    if (await writeClipboard(connectAddress(session))) say("copied");
  }

  async function sendManualAction(key) {
    if (!session) {
      say("noSession");
      return;
    }
    try {
      await invoke(form.mode === "cp" ? "send_cp_call" : "send_csms_call", { id: session.id, key });
    } catch (e) {
      showToast(errorText(e));
    }
  }

  async function runSmokeTest() {
    if (!session) {
      say("noSession");
      return;
    }
    setBusy(true);
    try {
      const reply = await runSmoke({ invoke, sessionId: session.id, mode: form.mode, version: form.version });
      setResults(reply);
      if (passed(reply)) sayIn("冒烟测试全部通过", "Smoke test passed");
      else sayIn("部分步骤未完成，请看自检结果", "Some steps incomplete");
    } catch (e) {
      showToast(errorText(e));
    } finally {
      setBusy(false);
    }
  }

  async function exportLog() {
    if (!session) return;
    try {
      const { saveDialog, writeTextFile } = await import("./report/fileFacility.js");
      const path = await saveDialog({
        defaultPath: exportFileName(),
        filters: [{ name: "JSON", extensions: ["json"] }],
      });
      if (!path) return;
      await writeTextFile(path, exportText(now.current.frames));
      sayIn("日志已导出", "Log exported");
    } catch {
      sayIn("导出失败，请检查文件权限", "Export failed");
    }
  }

  async function openReport() {
    if (!session) return;
    try {
      const text = await invoke("build_report", { id: session.id, note });
      setReportText(text);
      setSubmitStatus("idle");
      setReportOpen(true);
    } catch (e) {
      showToast(errorText(e));
    }
  }

  // A request in flight finishes on whatever dialog is open by then.
  async function submitReport() {
    if (email.trim() === "") {
      sayIn("请填写邮箱", "Email required");
      return;
    }
    setSubmitStatus("sending");
    const body = submissionBody({
      lang,
      company,
      email,
      reportText,
      formVersion: form.version,
      toolVersion: appVersion,
      results,
    });
    let ok = false;
    try {
      const response = await fetch(LEADS_ENDPOINT, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body,
        credentials: "omit",
      });
      ok = response.ok;
    } catch {
      ok = false;
    }
    if (ok) {
      setSubmitStatus("done");
      say("submitted");
    } else {
      setSubmitStatus("error");
      sayIn("发送失败，请检查网络", "Send failed");
    }
  }

  async function checkForUpdate() {
    const url = await findUpdate(appVersion);
    if (url === null) say("updateNone");
    else setUpdateUrl(url);
  }

  const connected = Boolean(session?.connected);
  // Behind an open dialog nothing can be reached, by pointer or by keyboard.
  const behind = wizardOpen || reportOpen || updateUrl !== null;
  const actionItems = (form.mode === "csms" ? catalogue?.csms : catalogue?.cp) ?? [];

  return (
    <div className="app">
      <TopBar t={t} lang={lang} inert={behind} onHome={openHome} onCheckUpdate={checkForUpdate} onToggleLang={toggleLanguage} />
      <Banner t={t} inert={behind} />
      <main className="main" inert={behind}>
        <SessionPanel
          t={t}
          form={form}
          setField={setField}
          device={device}
          setDeviceField={setDeviceField}
          session={session}
          busy={busy}
          counts={counts}
          onCreate={createAndStart}
          onStop={stopSession}
          onCopy={copyConnectAddress}
        />
        <section className="pyl-card work">
          <StatusBar t={t} session={session} busy={busy} />
          <div className="pyl-toolbar">
            <button
              type="button"
              className="pyl-btn primary sm"
              title={t.smokeHint}
              disabled={!session || busy}
              onClick={runSmokeTest}
            >
              {t.smoke}
            </button>
            <button type="button" className="pyl-btn sm" disabled={frames.length === 0} onClick={() => setFrames([])}>
              {t.clear}
            </button>
            <button type="button" className="pyl-btn sm" disabled={frames.length === 0} onClick={exportLog}>
              {t.export}
            </button>
            <button type="button" className="pyl-btn accent sm" disabled={!session} onClick={openReport}>
              {t.report}
            </button>
            <span className="pyl-spacer" />
            <SearchBox t={t} value={search} onChange={setSearch} />
          </div>
          {results.length > 0 && <SelfCheckList t={t} results={results} />}
          {passed(results) && <DemoInvite t={t} onOpen={() => open(DEMO_PAGE)} />}
          <LogBar t={t} count={shown.length} filter={filter} onFilter={setFilter} />
          <FrameLog t={t} frames={frames} shown={shown} texts={texts} hasSession={session !== null} />
          <ManualActions t={t} items={actionItems} enabled={connected} onSend={sendManualAction} />
        </section>
      </main>
      <Footer t={t} appVersion={appVersion} inert={behind} onHome={openHome} />
      {wizardOpen && (
        <SetupWizard
          t={t}
          scenario={wizardScenario}
          version={wizardVersion}
          onScenario={setWizardScenario}
          onVersion={setWizardVersion}
          onDone={completeWizard}
        />
      )}
      {reportOpen && (
        <ReportDialog
          t={t}
          text={reportText}
          note={note}
          email={email}
          company={company}
          status={submitStatus}
          onNote={setNote}
          onEmail={setEmail}
          onCompany={setCompany}
          onSubmit={submitReport}
          onClose={() => setReportOpen(false)}
        />
      )}
      {updateUrl !== null && (
        <UpdateQuestion
          t={t}
          lang={lang}
          onYes={() => {
            setUpdateUrl(null);
            open(updateUrl);
          }}
          onNo={() => setUpdateUrl(null)}
        />
      )}
      <Toast text={toast} />
    </div>
  );
}
