import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";

import { signalWindowReady } from "./native.js";

// Mounts the page and only then asks for the window: the window stays hidden
// until the first render is committed, so nobody sees an empty page.
export function bootstrap(PageRoot, doc = document) {
  const root = createRoot(doc.getElementById("root"));
  flushSync(() => {
    root.render(
      <StrictMode>
        <PageRoot />
      </StrictMode>,
    );
  });
  doc.getElementById("boot")?.remove();
  setTimeout(signalWindowReady, 0);
  setTimeout(signalWindowReady, 60);
  return root;
}
