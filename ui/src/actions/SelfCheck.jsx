export function SelfCheckList({ t, results }) {
  return (
    <div className="pyl-steps">
      <h4>{t.selfCheck}</h4>
      {results.map((item, i) => (
        <div key={i} className={item.seen ? "pyl-step pass" : "pyl-step"}>
          <span className="mark">{item.seen ? "✓" : "–"}</span>
          <div>
            <div className="action">{item.action}</div>
            <div className="state">{item.seen ? t.observed : t.absent}</div>
          </div>
        </div>
      ))}
    </div>
  );
}

export function DemoInvite({ t, onOpen }) {
  return (
    <div className="pyl-demo-cta">
      <div className="text">
        <div className="title">{t.demoTitle}</div>
        <div className="desc">{t.demoDesc}</div>
      </div>
      <button type="button" className="pyl-btn primary sm" onClick={onOpen}>
        {t.demoBtn} ↗
      </button>
    </div>
  );
}
