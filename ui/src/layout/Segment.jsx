// A choice among buttons, the chosen one marked `on`: a segmented row by
// default, or whatever `className` lays out.
export default function Segment({ options, value, onChange, className = "pyl-seg" }) {
  return (
    <div className={className}>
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
