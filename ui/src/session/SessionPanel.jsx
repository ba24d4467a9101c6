import Segment from "../layout/Segment.jsx";
import { connectAddress, DEVICE_FIELDS, readNumber, versionLabel, VERSIONS } from "./form.js";

function Field({ label, required, hint, htmlFor, children }) {
  return (
    <div className="pyl-field">
      <label className="pyl-label" htmlFor={htmlFor}>
        {label}
        {required && <span className="req">*</span>}
      </label>
      {children}
      {hint && <div className="pyl-hint">{hint}</div>}
    </div>
  );
}

function TextInput({ id, value, onChange, mono, ...rest }) {
  return (
    <input
      id={id}
      className={mono ? "pyl-input mono" : "pyl-input"}
      value={value}
      spellCheck={false}
      onChange={(e) => onChange(e.target.value)}
      {...rest}
    />
  );
}

function ConnectBox({ t, session, formMode, onCopy }) {
  return (
    <div className="pyl-connect-box">
      <div className="k">{t.connectTo}</div>
      <code>{connectAddress(session)}</code>
      <button type="button" className="pyl-btn sm" onClick={onCopy}>
        {t.copy}
      </button>
      {formMode === "csms" && !session.connected && <div className="pyl-hint">{t.connectHint}</div>}
    </div>
  );
}

function Counters({ t, counts }) {
  return (
    <div className="pyl-statrow">
      {["sent", "received", "errors"].map((key) => (
        <div key={key} className="pyl-stat">
          <div className="pyl-stat-k">{t[key]}</div>
          <div className="pyl-stat-v">{counts[key]}</div>
        </div>
      ))}
    </div>
  );
}

export default function SessionPanel({ t, form, setField, device, setDeviceField, session, busy, counts, onCreate, onStop, onCopy }) {
  const cp = form.mode === "cp";
  return (
    <section className="pyl-card config">
      <div className="pyl-card-head">
        <h2>{t.configTitle}</h2>
        {session && (
          <button type="button" className="pyl-btn danger sm" onClick={onStop}>
            {t.stop}
          </button>
        )}
      </div>
      <div className="pyl-card-body">
        <Field label={t.mode} hint={cp ? t.modeCpHint : t.modeCsmsHint}>
          <Segment
            options={[
              { value: "cp", label: t.modeCp },
              { value: "csms", label: t.modeCsms },
            ]}
            value={form.mode}
            onChange={(mode) => setField("mode", mode)}
          />
        </Field>
        <Field label={t.version}>
          <Segment
            options={VERSIONS.map((v) => ({ value: v, label: versionLabel(v) }))}
            value={form.version}
            onChange={(version) => setField("version", version)}
          />
        </Field>
        <Field label={t.cpId} required hint={t.cpIdHint} htmlFor="cp-id">
          <TextInput id="cp-id" mono value={form.cpId} onChange={(v) => setField("cpId", v)} />
        </Field>
        {cp ? (
          <Field label={t.csmsUrl} required hint={t.csmsUrlHint} htmlFor="csms-url">
            <TextInput id="csms-url" mono value={form.csmsUrl} onChange={(v) => setField("csmsUrl", v)} />
          </Field>
        ) : (
          <Field label={t.port} required hint={t.portHint} htmlFor="port">
            <input
              id="port"
              type="number"
              className="pyl-input mono"
              value={form.port}
              onChange={(e) => setField("port", readNumber(e.target.value))}
            />
          </Field>
        )}
        {cp && (
          <details className="pyl-collapse">
            <summary>{t.auth}</summary>
            <div className="pyl-row">
              <Field label={t.authUser} htmlFor="auth-user">
                <TextInput id="auth-user" value={form.authUser} autoComplete="off" onChange={(v) => setField("authUser", v)} />
              </Field>
              <Field label={t.authPass} htmlFor="auth-pass">
                <TextInput
                  id="auth-pass"
                  type="password"
                  value={form.authPass}
                  autoComplete="new-password"
                  onChange={(v) => setField("authPass", v)}
                />
              </Field>
            </div>
            <div className="pyl-hint">{t.authHint}</div>
          </details>
        )}
        <details className="pyl-collapse">
          <summary>{t.device}</summary>
          <div className="pyl-grid">
            {DEVICE_FIELDS.map(({ key, label }) => (
              <Field key={key} label={t[label]} htmlFor={`fuel-${key}`}>
                <TextInput id={`fuel-${key}`} value={device[key]} onChange={(v) => setDeviceField(key, v)} />
              </Field>
            ))}
          </div>
        </details>
        {session ? (
          <>
            <ConnectBox t={t} session={session} formMode={form.mode} onCopy={onCopy} />
            <Counters t={t} counts={counts} />
          </>
        ) : (
          <button type="button" className="pyl-btn primary block" disabled={busy} onClick={onCreate}>
            {busy ? "…" : t.create}
          </button>
        )}
        <p className="pyl-privacy">{t.privacy}</p>
      </div>
    </section>
  );
}
