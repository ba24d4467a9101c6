import { useCallback, useLayoutEffect, useRef } from "react";

import { pick, textsOf } from "../i18n/lang.js";
import { openExternal } from "./links.js";
import { useToast } from "./useToast.js";

// The notice and the ways the regions speak through it. Replies and timers
// land after later renders: they speak the language of the moment they
// finish, not of the moment they started.
export function useNotices(lang) {
  const [toast, showToast] = useToast();
  const langNow = useRef(lang);
  useLayoutEffect(() => {
    langNow.current = lang;
  }, [lang]);

  const say = useCallback((key) => showToast(textsOf(langNow.current)[key]), [showToast]);
  const sayIn = useCallback((zh, en) => showToast(pick(langNow.current, zh, en)), [showToast]);
  const open = useCallback(
    (url) => openExternal(url, (key, link) => showToast(`${textsOf(langNow.current)[key]} ${link}`)),
    [showToast],
  );

  return { toast, showToast, say, sayIn, open };
}
