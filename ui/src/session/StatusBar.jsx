import { useRef } from "react";

import { pillOf, sessionVersionLabel } from "./status.js";
import { useBeat } from "./useBeat.js";

export default function StatusBar({ t, session, busy }) {
  const pill = pillOf(session);
  const box = useRef(null);
  useBeat(box, pill.className === "connecting" || busy);
  const modeText = session && (session.mode === "cp" ? t.modeCp : t.modeCsms);
  return (
    <div className="pyl-status" ref={box}>
      <span className={pill.className ? `pyl-pill ${pill.className}` : "pyl-pill"} title={t[pill.tip]}>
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
      {busy && <span className="pyl-pill connecting">{t.running}</span>}
    </div>
  );
}
