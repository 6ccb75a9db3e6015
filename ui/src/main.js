// Page start: the sheet (its font faces first), the document language, then the one template.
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
