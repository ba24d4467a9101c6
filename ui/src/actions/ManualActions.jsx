// One button per catalogue action of the form's mode; sending needs a peer.
export default function ManualActions({ t, items, enabled, onSend }) {
  return (
    <details className="pyl-manual">
      <summary>
        {t.actions} — {t.actionsHint}
      </summary>
      <div className="pyl-chips">
        {items.map((item) => (
          <button
            key={item.key}
            type="button"
            className="pyl-btn sm"
            title={item.hint ?? undefined}
            disabled={!enabled}
            onClick={() => onSend(item.key)}
          >
            {item.label}
          </button>
        ))}
      </div>
    </details>
  );
}
