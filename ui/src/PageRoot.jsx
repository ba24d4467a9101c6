import { useMemo, useRef } from "react";

import { DemoInvite, SelfCheckList } from "./actions/SelfCheck.jsx";
import ManualActions from "./actions/ManualActions.jsx";
import { passed } from "./actions/smoke.js";
import { useActions } from "./actions/useActions.js";
import { textsOf } from "./i18n/lang.js";
import Footer from "./layout/Footer.jsx";
import Toolbar from "./layout/Toolbar.jsx";
import { Banner, TopBar } from "./layout/TopBar.jsx";
import FrameLog, { LogBar, SearchBox } from "./log/FrameLog.jsx";
import { useFrames } from "./log/useFrames.js";
import { useLogView } from "./log/useLogView.js";
import Toast from "./notices/Toast.jsx";
import UpdateQuestion from "./notices/UpdateQuestion.jsx";
import { useNotices } from "./notices/useNotices.js";
import { useUpdateCheck } from "./notices/useUpdateCheck.js";
import SetupWizard from "./prefs/SetupWizard.jsx";
import { usePreferences } from "./prefs/usePreferences.js";
import { exportLog } from "./report/exportLog.js";
import ReportDialog from "./report/ReportDialog.jsx";
import { useReport } from "./report/useReport.js";
import { FrameCounts } from "./session/counters.js";
import SessionPanel from "./session/SessionPanel.jsx";
import StatusBar from "./session/StatusBar.jsx";
import { useForm } from "./session/useForm.js";
import { useSession } from "./session/useSession.js";
import { DEMO_PAGE, homePage } from "./site.js";

// The page's one root component: each region keeps its state in a hook of its
// own, and this puts them together and draws the whole window from them.
export default function PageRoot() {
  const { form, device, setField, setDeviceField, choose } = useForm();
  const { lang, toggleLanguage, wizard } = usePreferences({ form, choose });
  const notices = useNotices(lang);
  const log = useFrames();
  const { frames, filter, search } = log;
  const { session, busy, setBusy, ...sessionOps } = useSession({
    form,
    device,
    notices,
    follow: log.follow,
    onCreated: startAfresh,
  });
  const actions = useActions({ form, session, setBusy, notices });
  const update = useUpdateCheck(notices);
  const context = { lang, formVersion: form.version, toolVersion: update.appVersion, results: actions.results };
  const report = useReport({ session, notices, context });

  // A session made from the form starts with an empty log and no self-check.
  function startAfresh() {
    log.clear();
    actions.clearResults();
  }

  const t = textsOf(lang);
  const shownId = session?.id ?? null;
  const counter = useRef(null);
  if (counter.current === null) counter.current = new FrameCounts();
  const counts = useMemo(() => counter.current.of(frames, shownId), [frames, shownId]);
  const { shown, texts } = useLogView(frames, filter, search, shownId);

  const openHome = () => notices.open(homePage(lang));
  const exportFrames = () => session && exportLog(log.latest, notices);
  const connected = Boolean(session?.connected);
  // Behind an open dialog nothing can be reached, by pointer or by keyboard.
  const behind = wizard.open || report.open || update.question !== null;
  const { results } = actions;

  return (
    <div className="app">
      <TopBar t={t} lang={lang} inert={behind} onHome={openHome} onCheckUpdate={update.checkForUpdate} onToggleLang={toggleLanguage} />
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
          onCreate={sessionOps.createAndStart}
          onStop={sessionOps.stopSession}
          onCopy={sessionOps.copyConnectAddress}
        />
        <section className="pyl-card work">
          <StatusBar t={t} session={session} busy={busy} />
          <Toolbar
            t={t}
            session={session}
            busy={busy}
            hasFrames={frames.length > 0}
            onSmoke={actions.runSmokeTest}
            onClear={log.clear}
            onExport={exportFrames}
            onReport={report.openReport}
          >
            <SearchBox t={t} value={search} onChange={log.setSearch} />
          </Toolbar>
          {results.length > 0 && <SelfCheckList t={t} results={results} />}
          {passed(results) && <DemoInvite t={t} onOpen={() => notices.open(DEMO_PAGE)} />}
          <LogBar t={t} count={shown.length} filter={filter} onFilter={log.setFilter} />
          <FrameLog t={t} frames={frames} shown={shown} texts={texts} hasSession={session !== null} />
          <ManualActions t={t} items={actions.items} enabled={connected} onSend={actions.sendManualAction} />
        </section>
      </main>
      <Footer t={t} appVersion={update.appVersion} inert={behind} onHome={openHome} />
      {wizard.open && (
        <SetupWizard
          t={t}
          scenario={wizard.scenario}
          version={wizard.version}
          onScenario={wizard.setScenario}
          onVersion={wizard.setVersion}
          onDone={wizard.complete}
        />
      )}
      {report.open && (
        <ReportDialog
          t={t}
          text={report.text}
          status={report.status}
          {...report.fields}
          onSubmit={report.submitReport}
          onClose={report.close}
        />
      )}
      {update.question !== null && (
        <UpdateQuestion
          key={update.question.key}
          t={t}
          lang={lang}
          onYes={() => update.answer(update.question, true)}
          onNo={() => update.answer(update.question, false)}
        />
      )}
      <Toast text={notices.toast} />
    </div>
  );
}
