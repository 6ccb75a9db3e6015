// Page start: fonts and sheets, the document language, then the one template.
import '@fontsource/onest/400.css';
import '@fontsource/onest/500.css';
import '@fontsource/onest/600.css';
import '@fontsource/onest/700.css';
import '@fontsource/unbounded/500.css';
import '@fontsource/unbounded/600.css';
import '@fontsource/unbounded/700.css';
import '@fontsource/jetbrains-mono/400.css';
import '@fontsource/jetbrains-mono/500.css';
import template from 'virtual:ostrel/template';
import logicFiles from 'virtual:ostrel/logic';
import { mountTemplate } from './dc-runtime/index.js';
import { lang } from './i18n/index.js';
import { logicFrom } from './logic/index.js';

import.meta.glob('./styles/file/*.css', { eager: true });

document.documentElement.lang = lang();

mountTemplate({
  template,
  defineLogic: logicFrom(logicFiles),
  container: document.getElementById('app'),
  props: { accent: '#2A8040' },
});
