import logoUrl from "./assets/logo.png";

// The page's root component. Its regions come later; for now it shows the mark
// on the page's ground so the first commit replaces the splash with something.
export default function PageRoot() {
  return (
    <div className="page">
      <header className="topbar">
        <img className="topbar-logo" src={logoUrl} alt="" width="28" height="28" />
        <span className="topbar-title">Pylonne</span>
      </header>
    </div>
  );
}
