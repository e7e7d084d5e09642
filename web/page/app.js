// The accountant's desk: the page over the desk's JSON API. Every operation
// answers {"ok", records..., "messages", "report", "errors"}; live progress
// and the library's questions arrive on /api/events.
import { shown } from './words.js';

const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];

// live: what the running operation said through the event stream.
// income: the page of the month's list shown (the desk answers one page at a time).
const state = { setup: null, view: 'setup', companies: [], uploaded: null, details: null, live: [],
  income: { offset: 0, limit: 50, total: 0 } };

// ---------------------------------------------------------------- the API
function encode(params) {
  const body = new URLSearchParams();
  for (const [k, v] of Object.entries(params || {})) {
    if (Array.isArray(v)) v.forEach((x) => body.append(k, x));
    else if (v !== undefined && v !== null && v !== '') body.append(k, v);
  }
  return body;
}

// The desk runs one operation at a time: the page sends its requests one
// after another (an answer to a question goes at once, the operation waits
// for it).
let queue = Promise.resolve();
function api(method, path, params, opts = {}) {
  if (opts.direct) return send(method, path, params, opts);
  const run = queue.then(() => send(method, path, params, opts));
  queue = run.catch(() => {});
  return run;
}

async function send(method, path, params, { quiet = false, form = null } = {}) {
  const opts = { method, headers: {} };
  let url = path;
  if (method === 'GET') {
    const q = encode(params).toString();
    if (q) url += '?' + q;
  } else if (form) {
    opts.body = form;
  } else {
    opts.body = encode(params);
  }
  let res, json;
  try {
    res = await fetch(url, opts);
    json = await res.json();
  } catch (e) {
    json = { ok: false, messages: [], report: '', errors: [{ message: '无法连接申报桌面：' + e.message }] };
  }
  if (!quiet || !json.ok) showResult(json);
  return json;
}

function fromForm(form) {
  const p = {};
  for (const el of form.elements) {
    if (!el.name) continue;
    if (el.type === 'checkbox') { if (el.checked) p[el.name] = '1'; }
    else p[el.name] = el.value.trim();
  }
  return p;
}

// ---------------------------------------------------------------- results
function showResult(r) {
  const box = $('#messages');
  box.replaceChildren(...state.live.map((n) => n.cloneNode(true)));
  for (const m of r.messages || []) box.append(el('div', { class: 'msg' }, shown(m)));
  for (const e of r.errors || []) box.append(el('div', { class: 'err', role: 'alert' }, errorText(e)));
  if (r.busy) box.append(el('div', { class: 'err' }, '另一项操作正在进行：' + r.running));
  const rep = $('#report');
  rep.hidden = !r.report;
  rep.textContent = r.report || '';
  const pdfs = $('#pdfs');
  pdfs.replaceChildren();
  for (const p of r.pdfs || []) {
    const a = el('a', { href: '/api/files/' + encodeURIComponent(p.file), target: '_blank', class: 'button' }, '打开 ' + p.file);
    pdfs.append(a);
  }
  // A long report is shown in part; the whole of it is a file of output/.
  if (r.report_file)
    pdfs.append(el('a', { href: '/api/files/' + encodeURIComponent(r.report_file), target: '_blank', class: 'button', id: 'report-file' }, '打开完整报告'));
}

// An error: a text, or {"message"} with the row and column of an import.
function errorText(e) {
  if (typeof e === 'string') return shown(e);
  const where = e.row ? `第 ${e.row} 行${e.column ? ' ' + e.column : ''}：` : '';
  return where + (e.message ? shown(e.message) : JSON.stringify(e));
}

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'onclick') e.addEventListener('click', v);
    else if (v === true) e.setAttribute(k, '');
    else if (v !== false && v !== undefined) e.setAttribute(k, v);
  }
  for (const c of children) e.append(c instanceof Node ? c : document.createTextNode(c ?? ''));
  return e;
}

const yes = (v) => v === true || v === 1 || v === '1' || v === 'true';
const money = (v) => Number(v || 0);
const fmt = (n) => n.toFixed(2);

// A table: columns [{key, title, get?, num?}], rows; opts.select adds a
// check box per row (value from opts.select), opts.actions(row) gives buttons.
function table(tbl, columns, rows, opts = {}) {
  tbl.replaceChildren();
  const head = el('tr');
  if (opts.select) head.append(el('th', {}, el('input', { type: 'checkbox', 'aria-label': '全选', onclick: (e) => $$('tbody input[type=checkbox]', tbl).forEach((c) => { c.checked = e.target.checked; }) })));
  for (const c of columns) head.append(el('th', {}, c.title));
  if (opts.actions) head.append(el('th', {}, '操作'));
  tbl.append(el('thead', {}, head));
  const body = el('tbody');
  for (const r of rows) {
    const tr = el('tr');
    if (opts.select) tr.append(el('td', {}, el('input', { type: 'checkbox', value: opts.select(r), 'aria-label': '选择' })));
    for (const c of columns) {
      let v = c.get ? c.get(r) : r[c.key];
      // Amounts come as JSON numbers: shown with their two decimals.
      if (c.num && !c.int && typeof v === 'number') v = fmt(v);
      tr.append(el('td', c.num ? { class: 'num' } : {}, v === undefined || v === null ? '' : String(v)));
    }
    if (opts.actions) tr.append(el('td', { class: 'actions' }, ...opts.actions(r)));
    if (opts.onrow) tr.addEventListener('dblclick', () => opts.onrow(r));
    body.append(tr);
  }
  if (!rows.length) body.append(el('tr', {}, el('td', { colspan: columns.length + (opts.select ? 1 : 0) + (opts.actions ? 1 : 0), class: 'empty' }, '没有记录')));
  tbl.append(body);
  if (opts.totals && rows.length) {
    // opts.sums: the totals of a whole list the page shows a page of (by key).
    const total = (c) => (opts.sums ? (typeof opts.sums[c.key] === 'number' ? fmt(opts.sums[c.key]) : '')
      : fmt(rows.reduce((s, r) => s + money(c.get ? c.get(r) : r[c.key]), 0)));
    const tr = el('tr', { class: 'totals' });
    if (opts.select) tr.append(el('td'));
    columns.forEach((c, i) => tr.append(el('td', c.num ? { class: 'num' } : {}, i === 0 ? (opts.sums ? '合计（全部）' : '合计') : c.total ? total(c) : '')));
    if (opts.actions) tr.append(el('td'));
    tbl.append(el('tfoot', {}, tr));
  }
}

const selected = (tbl) => $$('tbody input[type=checkbox]:checked', tbl).map((c) => c.value);

function button(text, enabled, onclick) {
  return el('button', { type: 'button', disabled: !enabled, onclick }, text);
}

// ---------------------------------------------------------------- views
async function loadSetup() {
  const r = await api('GET', '/api/setup', {}, { quiet: true });
  state.setup = r;
  const agent = r.nsrsbh ? `${r.name}（${r.nsrsbh}） 所属月份 ${r.sdyf} 扣缴月份 ${r.kjyf}` : '尚未设置扣缴义务人';
  $('#agent').textContent = agent;
  $('#firstrun').hidden = !!r.nsrsbh;
  const fi = $('#form-init');
  for (const k of ['nsrsbh', 'name', 'swjgdm', 'swjgmc', 'bureau']) if (r[k] !== undefined) fi.elements[k].value = r[k];
  $('#form-period').elements.sdyf.value = r.sdyf || '';
  $('#form-period').elements.kjyf.value = r.kjyf || '';
  $('#form-bureau').elements.bureau.value = r.bureau || '';
  $('#password-state').textContent = '通道密码：' + (r.channel_password || '');
  table($('#table-registrations'), [
    { key: 'SWJGDM', title: '税务机关代码' }, { key: 'SWJGMC', title: '税务机关名称' },
    { key: 'DJXH', title: '登记序号' }, { title: '沪港通', get: (x) => (yes(x.SFHGT) ? '是' : '') },
    { key: 'GXSJ', title: '更新时间' }], r.registrations || []);
}

const companyColumns = [
  { key: 'QYID', title: '编号' }, { key: 'NSRSBH', title: '纳税人识别号' }, { key: 'QYMC', title: '公司名称' },
  { key: 'ZGSWJG', title: '主管税务机关代码' }, { key: 'ZGSWJGMC', title: '主管税务机关' },
  { key: 'DJXH', title: '登记序号' }, { title: '沪港通', get: (x) => (yes(x.SFHGT) ? '是' : '') }];

async function loadCompanies() {
  const r = await api('GET', '/api/companies', fromForm($('#filter-companies')), { quiet: true });
  state.companies = r.companies || [];
  table($('#table-companies'), companyColumns, state.companies, {
    select: (x) => x.QYID, actions: (x) => [button('修改', true, () => openCompanyEdit(x))], onrow: openCompanyEdit,
  });
}

// The edit dialog of one company: its fields as stored; saving sends them all.
function openCompanyEdit(c) {
  const dlg = $('#company-edit');
  const f = $('#form-company-edit');
  f.elements.qyid.value = c.QYID;
  f.elements.nsrsbh.value = c.NSRSBH ?? '';
  f.elements.name.value = c.QYMC ?? '';
  f.elements.swjgdm.value = c.ZGSWJG ?? '';
  f.elements.swjgmc.value = c.ZGSWJGMC ?? '';
  f.elements.djxh.value = c.DJXH ?? '';
  // Only a stock-connect company may go without a taxpayer number.
  f.elements.nsrsbh.required = !yes(c.SFHGT);
  $('#company-edit-errors').replaceChildren();
  $('#company-edit-of').textContent = `（编号 ${c.QYID}）`;
  $('#company-edit-hgt').textContent = yes(c.SFHGT) ? '沪港通公司（沪港通标志保持登记时的样子）' : '';
  if (!dlg.open) dlg.showModal();
  f.elements.name.focus();
}

async function loadIncomeCompanies() {
  const r = await api('GET', '/api/companies', {}, { quiet: true });
  const sel = $('#income-company');
  sel.replaceChildren(...(r.companies || []).map((c) => el('option', { value: c.QYID }, `${c.QYMC}（${c.NSRSBH}）`)));
}

const summaryColumns = [
  { key: 'WYID', title: '编号' }, { key: 'SDYF', title: '所属月份' },
  { title: '上市公司', get: (x) => x.QYXXItem?.QYMC }, { title: '沪港通', get: (x) => (yes(x.QYXXItem?.SFHGT) ? '是' : '') },
  { key: 'SRE', title: '收入额', num: true, total: true }, { key: 'MSSD', title: '免税所得', num: true, total: true },
  { key: 'YNSSDE', title: '应纳税所得额', num: true, total: true }, { key: 'SL', title: '税率', num: true },
  { key: 'YNSE', title: '应纳税额', num: true, total: true }, { key: 'SJYNSE', title: '实际应纳税额', num: true, total: true },
  { title: '状态', get: (x) => (x.SBWYID ? '已生成申报表 ' + x.SBWYID : '未申报') }];

async function loadIncome() {
  const pg = state.income;
  let r = await api('GET', '/api/income', { ...fromForm($('#filter-income')), offset: String(pg.offset), limit: String(pg.limit) }, { quiet: true });
  // A page past the end (rows deleted, a narrower filter): the last one there is.
  if (r.ok && r.total > 0 && r.offset >= r.total) {
    pg.offset = Math.floor((r.total - 1) / pg.limit) * pg.limit;
    r = await api('GET', '/api/income', { ...fromForm($('#filter-income')), offset: String(pg.offset), limit: String(pg.limit) }, { quiet: true });
  }
  pg.total = r.total || 0;
  const rows = r.summaries || [];
  $('#page-income-text').textContent = pg.total
    ? `第 ${pg.offset + 1}–${pg.offset + rows.length} 条，共 ${pg.total} 条（第 ${Math.floor(pg.offset / pg.limit) + 1}/${Math.ceil(pg.total / pg.limit)} 页）`
    : '共 0 条';
  $('#btn-page-first').disabled = $('#btn-page-prev').disabled = pg.offset === 0;
  $('#btn-page-next').disabled = $('#btn-page-last').disabled = pg.offset + pg.limit >= pg.total;
  table($('#table-income'), summaryColumns, rows, {
    select: (x) => x.WYID, totals: true, sums: r.totals,
    actions: (x) => [button('修改', !x.SBWYID, () => openEdit(x)), button('股东明细', true, () => openDetails(x))],
  });
}

function openEdit(summary) {
  const f = $('#form-income-edit');
  f.hidden = false;
  $('#edit-of').textContent = `${summary.QYXXItem?.QYMC || ''} ${summary.WYID}`;
  f.elements.wyid.value = summary.WYID;
  const amount = (v) => (typeof v === 'number' ? fmt(v) : v ?? '');
  f.elements.sre.value = amount(summary.SRE);
  f.elements.mssd.value = amount(summary.MSSD);
  f.elements.zykcjze.value = amount(summary.ZYKCJZE);
  f.elements.bz.value = summary.BZ ?? '';
  f.elements.sre.focus();
}

async function openDetails(summary) {
  state.details = summary;
  $('#income-details').hidden = false;
  $('#details-of').textContent = `${summary.QYXXItem?.QYMC || ''} ${summary.WYID}`;
  const r = await api('GET', '/api/income/details', { summary: summary.WYID }, { quiet: true });
  table($('#table-details'), [
    { key: 'XM', title: '姓名' }, { key: 'ZZLX', title: '证照类型' }, { key: 'ZZHM', title: '证照号码' },
    { key: 'SRE', title: '收入额', num: true, total: true }, { key: 'YNSE', title: '应纳税额', num: true, total: true }], r.details || [], { totals: true });
}

const declarationColumns = [
  { key: 'WYID', title: '编号' }, { key: 'SDYF', title: '所属月份' }, { key: 'SWJGMC', title: '税务机关' },
  { title: '沪港通', get: (x) => (yes(x.SFHGT) ? '是' : '') }, { key: 'SBCS', title: '申报次数' },
  { key: 'QYSL', title: '企业数', num: true, int: true }, { key: 'SRE', title: '收入额', num: true, total: true },
  { key: 'YNSE', title: '应纳税额', num: true, total: true }, { key: 'BBZT', title: '状态' },
  { title: '临时', get: (x) => (yes(x.IsTemp) ? '是' : '') }];

async function declarationAction(path, ids) {
  const r = await api('POST', path, { id: ids });
  await loadDeclarations(true);
  return r;
}

async function loadDeclarations(keepResult) {
  const r = await api('GET', '/api/declarations', fromForm($('#filter-declarations')), { quiet: true });
  if (!keepResult && !r.ok) showResult(r);
  table($('#table-declarations'), declarationColumns, r.declarations || [], {
    totals: true,
    actions: (d) => [
      button('申报', d.CanDeclare, () => declarationAction('/api/declarations/submit', [d.WYID])),
      button('反馈', d.CanFeedback, () => declarationAction('/api/declarations/feedback', [d.WYID])),
      button('作废', d.CanInvalidDeclare, () => declarationAction('/api/declarations/invalidate', [d.WYID])),
      button('更正', d.CanAmendDeclare, () => declarationAction('/api/declarations/amend', [d.WYID])),
    ],
  });
  return r;
}

async function loadSummary(keepResult) {
  const r = await api('GET', '/api/summary', fromForm($('#filter-summary')), { quiet: true });
  if (!keepResult && !r.ok) showResult(r);
  table($('#table-summary-declarations'), [
    { key: 'WYSBH', title: '申报表编号' }, { key: 'SDYF', title: '所属月份' }, { key: 'ZGSWJGDM', title: '税务机关代码' },
    { title: '沪港通', get: (x) => (yes(x.SFHGT) ? '是' : '') }, { key: 'BBZT', title: '状态' }, { key: 'SBFKXX', title: '反馈信息' }],
  r.declarations || [], {
    actions: (d) => [
      button('申报', String(d.SBBZ) !== '2', async () => { await api('POST', '/api/summary/declare', { id: [d.WYSBH] }); loadSummary(true); }),
      button('反馈', String(d.SBBZ) === '2', async () => { await api('POST', '/api/summary/feedback', { id: [d.WYSBH] }); loadSummary(true); }),
    ],
  });
  table($('#table-summary-items'), [
    { key: 'HZBH', title: '汇总编号' }, { key: 'SSGSMC', title: '上市公司' }, { key: 'ZGSWJGMC', title: '税务机关' },
    { title: '沪港通', get: (x) => (yes(x.SFHGT) ? '是' : '') }, { key: 'SRE', title: '收入额', num: true, total: true },
    { key: 'YNSE', title: '应纳税额', num: true, total: true }, { key: 'YINGKJSE', title: '应扣缴税额', num: true, total: true },
    { key: 'YSBSE', title: '已申报税额', num: true, total: true }, { key: 'BBZT', title: '状态' }], r.items || [], { totals: true });
}

// The month-end view: each declaration of the month by its state, per tax
// authority, with what is to be done next.
function monthState(d) {
  const t = d.BBZT || '';
  if (yes(d.IsTemp) || t === '未申报') return ['未申报', '申报'];
  if (t === '申报失败') return ['被拒绝', '核对收入信息后重新申报'];
  if (t.includes('处理中') || t === '已申报未反馈' || t.includes('未扣款')) return ['处理中', '获取反馈'];
  if (t.includes('扣款成功')) return ['已扣款', '无'];
  if (t.includes('无需扣款')) return ['已申报', '无'];
  if (t.includes('作废成功') || t === '已作废') return ['已作废', d.CanAmendDeclare ? '更正后重新申报' : '无'];
  if (t.includes('扣款失败') || t.includes('冻结')) return ['已申报', '联系税务机关处理扣款'];
  return ['已申报', d.CanFeedback ? '获取反馈' : '无'];
}

async function loadMonthEnd() {
  const r = await api('GET', '/api/declarations', {}, { quiet: true });
  $('#monthend-month').textContent = r.sdyf || '';
  const states = ['未申报', '已申报', '处理中', '被拒绝', '已扣款', '已作废'];
  const groups = new Map();
  for (const d of r.declarations || []) {
    const key = `${d.SWJGMC}${yes(d.SFHGT) ? '（沪港通）' : ''}`;
    if (!groups.has(key)) groups.set(key, { name: key, counts: {}, next: new Set() });
    const g = groups.get(key);
    const [s, next] = monthState(d);
    g.counts[s] = (g.counts[s] || 0) + 1;
    if (next !== '无') g.next.add(next);
  }
  table($('#table-monthend'), [
    { key: 'name', title: '税务机关' },
    ...states.map((s) => ({ title: s, num: true, get: (g) => String(g.counts[s] || 0) })),
    { title: '下一步', get: (g) => (g.next.size ? [...g.next].join('；') : '本月已完成') }], [...groups.values()]);
}

const loaders = {
  setup: loadSetup, companies: loadCompanies,
  income: () => Promise.all([loadIncome(), loadIncomeCompanies()]),
  declarations: () => loadDeclarations(false), summary: () => loadSummary(false), monthend: loadMonthEnd,
};

async function show(view) {
  state.view = view;
  for (const s of $$('.view')) s.hidden = s.id !== 'view-' + view;
  for (const b of $$('#tabs button')) b.setAttribute('aria-selected', String(b.dataset.view === view));
  location.hash = view;
  state.live = [];
  showResult({});
  await loaders[view]();
}

// ---------------------------------------------------------------- live events
function connectEvents() {
  const es = new EventSource('/api/events');
  const box = $('#progress');
  es.addEventListener('start', (e) => {
    const d = JSON.parse(e.data);
    state.live = [];
    $('#progress-title').textContent = d.title + '…';
    $('#progress-text').textContent = '';
    $('#progress-bar').removeAttribute('value');
    box.hidden = false;
  });
  es.addEventListener('progress', (e) => {
    const d = JSON.parse(e.data);
    $('#progress-text').textContent = [d.caption, d.text, d.item].filter(Boolean).join(' ');
    if (d.max > 0) { $('#progress-bar').max = d.max; $('#progress-bar').value = Math.min(d.position, d.max); }
  });
  es.addEventListener('end', () => { box.hidden = true; });
  es.addEventListener('message', (e) => {
    live(el('div', { class: 'msg' }, JSON.parse(e.data).text));
  });
  es.addEventListener('question', (e) => ask(JSON.parse(e.data)));
  es.addEventListener('answered', (e) => {
    const d = JSON.parse(e.data);
    const dlg = $('#question');
    if (dlg.open && dlg.dataset.id === String(d.id)) dlg.close('answered');
    if (d.timeout) live(el('div', { class: 'err' }, '问题没有在限定时间内回答，按“否”处理。'));
  });
}

function live(node) {
  state.live.push(node);
  $('#messages').append(node.cloneNode(true));
}

function ask(q) {
  const dlg = $('#question');
  dlg.dataset.id = String(q.id);
  $('#question-text').textContent = q.text;
  dlg.returnValue = '';
  // Closed with Esc counts as no; closed because it was answered elsewhere (or
  // timed out) sends nothing.
  dlg.onclose = () => {
    if (dlg.returnValue === 'answered') return;
    const answer = dlg.returnValue === 'yes' ? 'yes' : 'no';
    api('POST', '/api/answer', { id: q.id, answer }, { quiet: true, direct: true });
  };
  if (!dlg.open) dlg.showModal();
  $('#question-yes').focus();
}

// ---------------------------------------------------------------- actions
function on(sel, ev, fn) { $(sel).addEventListener(ev, async (e) => { if (ev === 'submit') e.preventDefault(); await fn(e); }); }

async function importFile(file) {
  const form = new FormData();
  form.append('file', file);
  form.append('dry', '1');
  const r = await api('POST', '/api/income/import', null, { form });
  const rows = r.summaries || [];
  $('#import-preview').hidden = !r.ok || !rows.length;
  state.uploaded = r.ok && rows.length ? r.upload : null;
  $('#import-name').textContent = `${file.name}：读到 ${(r.summaries || []).length} 条收入信息（尚未保存）`;
  table($('#table-import'), summaryColumns.slice(0, -1), r.summaries || [], { totals: true });
}

function wire() {
  for (const b of $$('#tabs button')) b.addEventListener('click', () => show(b.dataset.view));
  on('#form-init', 'submit', async (e) => { const r = await api('POST', '/api/setup/init', fromForm(e.target)); if (r.ok) loadSetup(); });
  on('#form-period', 'submit', async (e) => { const r = await api('POST', '/api/setup/period', fromForm(e.target)); if (r.ok) loadSetup(); });
  on('#form-bureau', 'submit', async (e) => { const r = await api('POST', '/api/setup/bureau', fromForm(e.target)); e.target.elements.password.value = ''; if (r.ok) loadSetup(); });
  on('#form-registration', 'submit', async (e) => { const r = await api('POST', '/api/setup/registrations', fromForm(e.target)); if (r.ok) { e.target.reset(); loadSetup(); } });
  on('#btn-reg-update', 'click', async () => { await api('POST', '/api/setup/registrations/update'); loadSetup(); });

  on('#filter-companies', 'submit', loadCompanies);
  on('#form-company-download', 'submit', async (e) => {
    const p = fromForm(e.target);
    let r = await api('POST', '/api/companies/download', p, { quiet: true });
    if (!(r.candidates && r.candidates.length)) showResult(r);
    else {
      const choice = await choose(r.candidates);
      if (choice) r = await api('POST', '/api/companies/download', { ...p, choice });
    }
    loadCompanies();
  });
  on('#form-company-edit', 'submit', async (e) => {
    const p = {};
    for (const el of e.target.elements) if (el.name) p[el.name] = el.value.trim();
    // Every field is sent, an emptied one too (encode drops empty values).
    const body = new URLSearchParams(p);
    const r = await api('POST', '/api/companies/edit', null, { form: body });
    // The dialog covers the page: what went wrong is told inside it as well.
    $('#company-edit-errors').replaceChildren(...(r.errors || []).map((x) => el('div', { class: 'err' }, errorText(x))));
    if (r.ok) { $('#company-edit').close(); loadCompanies(); }
  });
  on('#btn-company-edit-cancel', 'click', () => $('#company-edit').close());
  on('#form-company-add', 'submit', async (e) => { const r = await api('POST', '/api/companies', fromForm(e.target)); if (r.ok) { e.target.reset(); loadCompanies(); } });
  on('#btn-company-refresh', 'click', async () => { await api('POST', '/api/companies/refresh', { id: selected($('#table-companies')) }); loadCompanies(); });
  on('#btn-company-delete', 'click', async () => {
    const ids = selected($('#table-companies'));
    if (!ids.length) return showResult({ errors: [{ message: '请先勾选要删除的上市公司' }] });
    await api('POST', '/api/companies/delete', { id: ids });
    loadCompanies();
  });
  on('#btn-company-print', 'click', () => api('POST', '/api/companies/print'));

  on('#filter-income', 'submit', () => { state.income.offset = 0; return loadIncome(); });
  const turn = (to) => () => { const pg = state.income; pg.offset = Math.max(0, to(pg)); return loadIncome(); };
  on('#btn-page-first', 'click', turn(() => 0));
  on('#btn-page-prev', 'click', turn((pg) => pg.offset - pg.limit));
  on('#btn-page-next', 'click', turn((pg) => pg.offset + pg.limit));
  on('#btn-page-last', 'click', turn((pg) => Math.floor(Math.max(0, pg.total - 1) / pg.limit) * pg.limit));
  on('#page-income-size', 'change', (e) => { state.income.limit = Number(e.target.value); state.income.offset = 0; return loadIncome(); });
  on('#form-income-edit', 'submit', async (e) => {
    const p = fromForm(e.target);
    p.bz = e.target.elements.bz.value;  // an emptied remark is sent too
    const r = await api('POST', '/api/income/edit', p);
    if (r.ok) { e.target.hidden = true; loadIncome(); }
  });
  on('#btn-edit-cancel', 'click', () => { $('#form-income-edit').hidden = true; });
  on('#form-income-add', 'submit', async (e) => { const r = await api('POST', '/api/income', fromForm(e.target)); if (r.ok) loadIncome(); });
  on('#form-detail', 'submit', async (e) => {
    if (!state.details) return;
    const r = await api('POST', '/api/income/details', { ...fromForm(e.target), summary: state.details.WYID });
    if (r.ok) { e.target.reset(); openDetails(state.details); loadIncome(); }
  });
  on('#btn-income-delete', 'click', async () => {
    const ids = selected($('#table-income'));
    if (!ids.length) return showResult({ errors: [{ message: '请先勾选要删除的收入信息' }] });
    await api('POST', '/api/income/delete', { id: ids });
    loadIncome();
  });
  on('#btn-income-print', 'click', () => api('POST', '/api/income/print', fromForm($('#filter-income'))));
  $('#btn-income-export').addEventListener('click', (e) => { e.currentTarget.href = '/api/income/export?' + encode(fromForm($('#filter-income'))); });
  on('#import-file', 'change', (e) => { if (e.target.files[0]) importFile(e.target.files[0]); e.target.value = ''; });
  const dz = $('#dropzone');
  dz.addEventListener('dragover', (e) => { e.preventDefault(); dz.classList.add('over'); });
  dz.addEventListener('dragleave', () => dz.classList.remove('over'));
  dz.addEventListener('drop', (e) => { e.preventDefault(); dz.classList.remove('over'); if (e.dataTransfer.files[0]) importFile(e.dataTransfer.files[0]); });
  on('#btn-import-save', 'click', async () => {
    if (!state.uploaded) return;
    const r = await api('POST', '/api/income/import', { upload: state.uploaded });
    if (r.ok) { $('#import-preview').hidden = true; state.uploaded = null; }
    loadIncome();
  });
  on('#btn-import-cancel', 'click', () => { $('#import-preview').hidden = true; state.uploaded = null; });

  on('#filter-declarations', 'submit', () => loadDeclarations(false));
  on('#btn-declare-all', 'click', async () => { await api('POST', '/api/declarations/submit', { all: '1' }); loadDeclarations(true); });
  on('#btn-feedback-all', 'click', async () => { await api('POST', '/api/declarations/feedback', { all: '1' }); loadDeclarations(true); });

  on('#btn-documents', 'click', async () => {
    const r = await api('GET', '/api/documents', {}, { quiet: true });
    table($('#table-documents'), [
      { key: 'time', title: '时间' }, { title: '目录', get: (d) => (d.folder === 'work' ? '发送和解包' : '接收') },
      { key: 'size', title: '字节', num: true, int: true }], r.documents || [], {
      actions: (d) => [el('a', { class: 'button', target: '_blank',
        href: '/api/documents/file?' + encode({ folder: d.folder, path: d.path }) }, d.path)],
    });
  });

  on('#filter-summary', 'submit', () => loadSummary(false));
  on('#btn-summary-download', 'click', async () => { await api('POST', '/api/summary/download'); loadSummary(true); });
  on('#btn-summary-create', 'click', async () => { await api('POST', '/api/summary/create'); loadSummary(true); });
  on('#btn-summary-declare-all', 'click', async () => { await api('POST', '/api/summary/declare', { all: '1' }); loadSummary(true); });
  on('#btn-summary-feedback-all', 'click', async () => { await api('POST', '/api/summary/feedback', { all: '1' }); loadSummary(true); });
  on('#btn-summary-print', 'click', () => api('POST', '/api/summary/print'));
}

function choose(candidates) {
  return new Promise((resolve) => {
    const dlg = $('#choose');
    table($('#table-candidates'), [
      { key: 'KJYWRMC', title: '名称' }, { key: 'FRXM', title: '法人' }, { key: 'LXDH', title: '电话' },
      { key: 'JJLXMC', title: '经济类型' }, { key: 'SWJGMC', title: '税务机关' }], candidates, {
      actions: (c) => [button('选择', true, () => { dlg.close(); resolve(c['#']); })],
    });
    dlg.onclose = () => resolve(null);
    dlg.showModal();
  });
}

wire();
connectEvents();
const start = location.hash.slice(1);
show(loaders[start] ? start : 'setup').then(async () => {
  const st = await (await fetch('/api/status')).json();
  if (st.question) ask(st.question);
  if (!state.setup?.nsrsbh && state.view !== 'setup') show('setup');
});
