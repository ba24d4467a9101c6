// A segmented choice: one button per option, the chosen one marked `on`.
export default function Segment({ options, value, onChange }) {
  return (
    <div className="pyl-seg">
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          className={option.value === value ? "on" : undefined}
          aria-pressed={option.value === value}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
