import { pillOf, sessionVersionLabel } from "./status.js";
import { useBeat } from "./useBeat.js";

// A pill whose class holds "connecting" has a pulsing dot.
function pillClass(className, dim) {
  const classes = ["pyl-pill"];
  if (className) classes.push(className);
  if (dim && className === "connecting") classes.push("dim");
  return classes.join(" ");
}

export default function StatusBar({ t, session, busy }) {
  const pill = pillOf(session);
  const dim = useBeat(pill.className === "connecting" || busy);
  const modeText = session && (session.mode === "cp" ? t.modeCp : t.modeCsms);
  return (
    <div className="pyl-status">
      <span className={pillClass(pill.className, dim)} title={t[pill.tip]}>
        {pill.text}
      </span>
      <div className="pyl-meta">
        {session ? (
          <>
            <span>{sessionVersionLabel(session.version)}</span>
            <b>{session.cpId}</b>
            <span>{modeText}</span>
          </>
        ) : (
          <span>—</span>
        )}
      </div>
      <span className="pyl-spacer" />
      {busy && <span className={pillClass("connecting", dim)}>{t.running}</span>}
    </div>
  );
}
