import "./styles.css";

import { bootstrap } from "./bootstrap.jsx";
import PageRoot from "./PageRoot.jsx";

bootstrap(PageRoot);
