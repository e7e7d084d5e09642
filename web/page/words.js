// The command's outcome texts in the accountant's words. The command words
// its messages and errors in English for a terminal; the page shows them in
// Chinese through this table. Texts of the library (Chinese already) pass
// unchanged, and so does any text the table has no wording for.
//
// Each entry: a pattern anchored at the start of the command's text, and the
// Chinese wording, where $1, $2... are the parts the pattern captures.

// The command's option names as the page's fields call them.
const fields = {
  '--sre': '收入额', '--mssd': '免税所得', '--zykcjze': '准予扣除的捐赠额', '--sl': '税率', '--bz': '备注',
  '--name': '公司名称', '--nsrsbh': '纳税人识别号', '--djxh': '登记序号', '--swjgdm': '税务机关代码',
  '--swjgmc': '税务机关名称', '--sdyf': '所属月份', '--kjyf': '扣缴月份', '--summary': '收入信息',
  '--xm': '姓名', '--zzlx': '证照类型', '--zzhm': '证照号码', '--agent-name': '扣缴义务人名称',
  '--agent-swjgmc': '税务机关名称', '--agent-nsrsbh': '扣缴义务人识别号', '--agent-swjgdm': '税务机关代码',
  '--bureau': '税务局地址', '--port': '端口', '--choice': '选择',
};
// The operations the command names when the library fails without a text.
const tasks = {
  'asking the bureau': '询问税务局', 'creating the summary-data declarations': '生成汇总数据申报表',
  'deleting the companies': '删除上市公司', 'deleting the details': '删除股东明细', 'loading the companies': '读取上市公司',
  'loading the declarations': '读取申报表', 'loading the details': '读取股东明细', 'loading the income summaries': '读取收入信息',
  'loading the summary data': '读取汇总数据', 'loading the summary-data declarations': '读取汇总数据申报表', printing: '打印',
  'refreshing the companies': '更新上市公司', 'storing the company': '保存上市公司', 'storing the detail': '保存股东明细',
  'the amendment': '更正申报', 'the company download': '下载上市公司', 'the declaration': '申报', 'the export': '导出',
  'the feedback': '获取反馈', 'the import': '导入', 'the invalidation': '作废申报', 'the summary-data download': '下载汇总数据',
  'changing the company': '修改上市公司',
};
const task = (what) => {
  if (tasks[what]) return tasks[what];
  const m = /^computing the totals of the declaration (.*)$/.exec(what);
  return m ? `计算申报表 ${m[1]} 的合计` : what;
};
const field = (s) => s.replace(/--[a-z-]+/g, (o) => (fields[o] ? `[${fields[o]}]` : o));

export const wordings = [
  [/^--agent-name and --agent-swjgmc must not be empty/, '扣缴义务人名称和税务机关名称不能为空'],
  [/^--agent-nsrsbh must be a taxpayer number/, '扣缴义务人识别号应为 15 到 20 位字母和数字'],
  [/^--agent-swjgdm must be a tax authority code/, '税务机关代码应为数字'],
  [/^(--bureau|the bureau address|bureau\.Address) must be an http:\/\/ or https:\/\/ address:? ?(.*)$/, '税务局地址应以 http:// 或 https:// 开头 $2'],
  [/^--dry-run: nothing stored \((\d+) rows would be\)/, '预览：尚未保存（将保存 $1 条）'],
  [/^--name is required/, '请填写公司名称'],
  [/^--nsrsbh and --djxh are required/, '请填写纳税人识别号和登记序号'],
  [/^--nsrsbh is required/, '请填写纳税人识别号（只有沪港通公司可以不填）'],
  [/^--port must be 0 to 65535/, '端口应为 0 到 65535'],
  [/^--sdyf and --kjyf must be months yyyymm/, '所属月份和扣缴月份应为六位年月（如 201508）'],
  [/^(--sdyf|the month) must be (a month )?yyyymm/, '月份应为六位年月（如 201508）'],
  [/^--set takes NAME=VALUE: (.*)$/, '设置应写成 名称=值：$1'],
  [/^--sre is required/, '请填写收入额'],
  [/^--summary, --xm, --zzlx, --zzhm and --sre are required/, '请填写姓名、证照类型、证照号码和收入额'],
  [/^--swjgdm and --djxh must be digits/, '税务机关代码和登记序号应为数字'],
  [/^--swjgmc must not be empty/, '税务机关名称不能为空'],
  [/^--zzlx (.*?) is no identity-document type; use a code of the table: (.*)$/, '证照类型 $1 不存在，请使用代码表中的代码：$2'],
  [/^cannot keep the uploaded file in (.*)$/, '无法把上传的文件保存到 $1'],
  [/^cannot open the data folder (.*)$/, '无法打开数据目录 $1'],
  [/^choose one of the companies with --choice N/, '请在候选的公司中选择一家'],
  [/^company added/, '已添加上市公司'],
  [/^company changed/, '已修改上市公司'],
  [/^declaration (.+?): sent to the bureau/, '申报表 $1：已发送到税务局'],
  [/^declaration (.+?): (1: )?not declared/, '申报表 $1：未申报'],
  [/^exports are written as \.xlsx or \.csv workbooks: (\S*)/, '导出文件应为 .xlsx 或 .csv：$1'],
  [/^give either WYIDs or --all/, '请选择记录，或选择全部'],
  [/^give either WYSBHs or --all/, '请选择记录，或选择全部'],
  [/^give what changes: /, '请填写要修改的内容'],
  [/^income month (\S+), withholding month (\S+)/, '所属月份 $1，扣缴月份 $2'],
  [/^interrupted: the command stopped before its next exchange with the bureau/, '已中断：在与税务局的下一次交换之前停止，尚未发送的可以重新申报'],
  [/^name the companies to delete by QYID/, '请先勾选要删除的上市公司'],
  [/^name the declarations by WYSBH, or give --all/, '请选择申报表，或选择全部'],
  [/^(1)?name the declarations by WYID, or give --all/, '请选择申报表，或选择全部'],
  [/^name the declarations by WYID/, '请选择申报表'],
  [/^name the income summaries to delete by WYID/, '请先勾选要删除的收入信息'],
  [/^name the summary with --summary and the details to delete by WYID/, '请选择收入信息和要删除的股东明细'],
  [/^no PDF viewer here \(no desktop\); open (.*)$/, '此处没有 PDF 阅读器，请打开 $1'],
  [/^no agent is set up yet/, '尚未设置扣缴义务人，请先在“设置”中设置'],
  [/^no company to refresh/, '没有可更新的上市公司（沪港通公司和没有登记序号的公司不更新）'],
  [/^no declaration (.*)$/, '没有申报表 $1'],
  [/^no income to store: the file has no rows under its title row/, '没有可保存的收入信息：文件的标题行下面没有数据（请每家上市公司填写一行后再导入）'],
  [/^no income to store/, '没有可保存的收入信息'],
  [/^no summary-data declaration awaits feedback/, '没有等待反馈的汇总数据申报表'],
  [/^no summary-data declaration to declare/, '没有可申报的汇总数据申报表'],
  [/^no value on standard input for (.*)$/, '没有给出 $1 的值'],
  [/^not deleted: QYID (.*)$/, '未删除：上市公司编号 $1'],
  [/^not deleted: (.*)$/, '未删除：$1'],
  [/^nothing deleted/, '没有删除任何记录'],
  [/^nothing downloaded/, '没有下载任何记录'],
  [/^nothing invalidated/, '没有作废任何申报表'],
  [/^nothing released/, '没有释放任何申报表'],
  [/^nothing stored/, '没有保存任何记录'],
  [/^nothing was changed: the data folder stays with the agent (\S+)/, '没有修改任何内容：数据目录仍属于扣缴义务人 $1（另一个扣缴义务人请使用自己的数据目录）'],
  [/^nothing changed/, '没有修改任何内容'],
  [/^opened in the PDF viewer/, '已在 PDF 阅读器中打开'],
  [/^registration (.+?) at (.+?)( \(stock connect\))?( .*)?$/, '登记信息 $1（$2）已添加'],
  [/^registration (.+?): details updated/, '登记信息 $1：已更新'],
  [/^registration (.+?): (.*)$/, '登记信息 $1：$2'],
  [/^released the declaration (.+?): the bureau has no record of it/, '已释放申报表 $1：税务局没有它的记录，其收入信息可以重新申报'],
  [/^skipped: (\d+) more rows that are stored already or repeat an earlier row/, '另有 $1 行已在本月保存或与前面的行重复，已跳过'],
  [/^skipped: (.+?) income (\S+) is stored already/, '跳过（本月已保存且尚未申报）：$1 收入额 $2'],
  [/^skipped: (.+?) income (\S+) repeats an earlier row of the file/, '跳过（与文件中前面的一行相同）：$1 收入额 $2'],
  [/^skipped: (.+?) income (\S+)/, '跳过（本月已有相同的收入信息）：$1 收入额 $2'],
  [/^skipped: (.+?)( \(|$)/, '跳过（本月已有相同的收入信息）：$1'],
  [/^stored (\d+) rows, skipped (\d+) as already there, refused (\d+)/, (m, stored, skipped, refused) =>
    `已保存 ${stored} 条${skipped !== '0' ? `，跳过 ${skipped} 条（已保存或重复）` : ''}${refused !== '0' ? `，拒绝 ${refused} 条（见报告）` : ''}`],
  [/^stored (\d+) rows, skipped (\d+)/, '已保存 $1 条，跳过 $2 条'],
  [/^the agent has no company with QYID (\S+?)( |$)/, '没有编号为 $1 的上市公司'],
  [/^the agent has no income summary (.*)$/, '没有收入信息 $1'],
  [/^the agent has no registrations/, '扣缴义务人还没有登记信息，请先在“设置”中添加'],
  [/^the agent is set up in (.*)$/, '扣缴义务人已设置，数据目录 $1'],
  [/^the bureau has no record of the declaration (.+?): it never arrived there/, '税务局没有申报表 $1 的记录：它从未到达税务局，可以释放它，让其收入信息重新申报'],
  [/^the bureau has no record of the declaration (.+?)(:|$)/, '税务局没有申报表 $1 的记录'],
  [/^the declaration (.+?) is not released: the bureau did not say it has no record of it/, '申报表 $1 未释放：税务局没有说它没有这份申报表的记录'],
  [/^the bureau sends (\d+) companies for this registration/, '税务局为这个登记序号发来 $1 家公司：'],
  [/^the bureau's summary data of (\d+): (\d+) rows/, '税务局 $1 的汇总数据：$2 条'],
  [/^the bureau: (.*?) \(the declarations it has no record of never arrived there\)/, '税务局：$1（它没有记录的申报表从未到达）'],
  [/^the bureau: (.*)$/, '税务局：$1'],
  [/^the company is registered already \(QYID (\d+)\)/, '这家公司已经登记（编号 $1）'],
  [/^the company is registered \(QYID (\d+)/, '这家公司已经登记（编号 $1）'],
  [/^the declaration (.+?) holds stock-connect income, but the agent has no stock-connect registration/, '申报表 $1 中有沪港通收入，但扣缴义务人没有沪港通登记信息：请先在“设置”中添加，然后重新申报'],
  [/^the agent has no registration at the tax authority (.+?) \((.*?)\) of the declaration (.+?):/, '扣缴义务人在申报表 $3 的税务机关 $1（$2）没有登记信息：请先在“设置”中添加，然后重新申报'],
  [/^the declaration (.+?) cannot be (.*)$/, '申报表 $1 当前状态不允许此操作'],
  [/^the declaration (.+?) could not be released/, '申报表 $1 未能释放（错误日志中可能有详情）'],
  [/^the declaration (.+?) is not stored \(its income is free for a new declaration\)/, '申报表 $1 已不再保存（其收入信息可以重新申报）'],
  [/^the declaration (.+?) is not stored/, '申报表 $1 已不再保存'],
  [/^the declaration (.+?)$/, '申报表 $1'],
  [/^the folder (.*) does not exist/, '目录 $1 不存在'],
  [/^the income summary (.+?) belongs to the declaration (.+?), which is sent and cannot change/, '收入信息 $1 属于已发送的申报表 $2，不能修改（更正申报后可以修改）'],
  [/^the invalidation request is sent/, '作废请求已发送，结果随下一次反馈返回'],
  [/^the new versions can be declared/, '新版本可以申报'],
  [/^the newest (\d+) of (\d+) documents/, '共 $2 份文档，显示最新的 $1 份'],
  [/^(?:1(?=the))?the registration details of (.+?) could not be fetched: (.*?)( \(nothing was changed.*)?$/, '未能获取登记序号 $1 的登记信息：$2（没有修改任何内容）'],
  [/^the settings live in (\S+?);/, '设置保存在 $1'],
  [/^the summary (.+?) has a detail of (.+?) with the document (\S+ \S+) already \(WYID (.+?)\)/, '收入信息 $1 已有 $2 的股东明细，证照 $3（编号 $4）'],
  [/^the summary (.+?) has a detail of (.+?) with the document (\S+)/, '收入信息 $1 已有 $2 的股东明细，证照 $3'],
  [/^the summary (.+?) has no detail (.+?)( \(.*)?$/, '收入信息 $1 没有股东明细 $2'],
  [/^the summary data (.+?) \((.*?)\) belongs to the tax authority (.+?), where the agent has no registration/,
    (m, id, name, where) => `汇总数据 ${id}（${name}）属于税务机关 ${where.replace('(none given)', '（未给出）')}，扣缴义务人在那里没有登记信息：请先在“设置”中添加`],
  [/^the summary data (.+?) is stock-connect income of (.+?) \((.*?)\), which the register/, '汇总数据 $1 是 $2（$3）的沪港通收入，上市公司中没有登记为沪港通公司：请先添加为沪港通公司'],
  [/^the summary data holds stock-connect income, but the agent has no stock-connect registration/, '汇总数据中有沪港通收入，但扣缴义务人没有沪港通登记信息，请先在“设置”中添加'],
  [/^the summary-data declaration (.+?) \((.*?)\) cannot be (.*)$/, '汇总数据申报表 $1（$2）当前状态不允许此操作'],
  [/^the tax cannot be computed/, '无法计算税额：收入额应大于零，免税所得和捐赠额不能为负数'],
  [/^the totals of the amendment (.+?) are computed again/, '更正申报表 $1 的合计已重新计算'],
  [/^the uploaded file (.+?) is no longer there/, '上传的文件 $1 已不在，请重新上传'],
  [/^the withholding month (\S+) lies before the income month (\S+)/, '扣缴月份 $1 早于所属月份 $2'],
  [/^there is no company (\d+) to choose \((\d+-\d+)\); nothing was registered/, '没有第 $1 家候选公司（可选 $2），未登记任何公司'],
  [/^no company chosen; nothing was registered/, '没有选择公司，未登记任何公司'],
  [/^(.+?) must be the company's taxpayer number, 15 to 20 letters and digits.*?: (.*)$/, (m, f, v) => `${f === 'NSRSBH' ? '[纳税人识别号]' : field(f)}应为 15 到 20 位字母和数字（统一社会信用代码为 18 位）：${v}`],
  [/^(.+?) has more than two decimals: (\S*)/, (m, f, v) => `${field(f)}最多保留两位小数（以元为单位，精确到分）：${v}`],
  [/^there is no company (\d+) to choose/, '没有第 $1 家候选公司'],
  [/^there is no declaration (.+?)( \(.*)?$/, '没有申报表 $1'],
  [/^there is no summary-data declaration (.+?) this month/, '本月没有汇总数据申报表 $1'],
  [/^unknown property (.*)$/, '未知的属性 $1'],
  [/^(.+?) is a folder$/, '$1 是一个目录'],
  [/^(.+?) is given by the database and the current agent/, '$1 由数据库和当前扣缴义务人给出，不能修改'],
  [/^(.+?) must be an amount: (.*)$/, (m, f, v) => `${field(f)}应为金额：${v}`],
  [/^(.+?): (?:1)?invalid value (.*)$/, (m, f, v) => `${field(f)}：无效的值 ${v}`],
  [/^(1)?unexpected failure: (.*)$/, '意外的错误：$2'],
  [/^cannot make the data folder (.+?): (.*)$/, '无法建立数据目录 $1：$2'],
  [/^the folder (.+?) is not a zdgxhl data folder/, '目录 $1 不是申报的数据目录'],
  [/^the data folder (.+?) does not exist/, '数据目录 $1 不存在'],
  [/^(.+?) -- nobody is at a terminal to answer/, '$1（没有人回答，未执行）'],
  [/^printed: (.*)$/, '已打印：$1'],
  [/^PDF written: (.*)$/, '已生成 PDF：$1'],
  [/^1?printed: 1?PDF written: (.*)$/, '已生成 PDF：$1'],
  [/^cannot save the configuration: (.*)$/, '无法保存设置：$1'],
  [/^the service library (\S+) was not found/, '找不到服务库 $1'],
  [/^(1)?the (.+?) is not available: (.*)$/, (m, x, what, e) => `${task(what)}不可用：${e}`],
  [/^the report file (.+?) is missing/, '报告文件 $1 不见了'],
  [/^(1)?failure(1)? \[(\d+)\]/, '失败 [$3]'],
  [/^(.+?) failed \(the error log (.*?)error\.log may tell more\)/, (m, what, log) => `${task(what)}失败（错误日志 ${log}error.log 中可能有详情）`],
  [/^(\d+) detail\(s\) deleted/, '已删除 $1 条股东明细'],
  [/^the income \(--sre.*?\) is (negative|zero)/, '收入额应大于零'],
  [/^the tax-exempt income \(--mssd (.*?)\) is negative/, '免税所得（$1）不能为负数'],
  [/^the deductible donation \(--zykcjze (.*?)\) is negative/, '准予扣除的捐赠额（$1）不能为负数'],
  [/^the stock-connect flag stays as the company was registered/, '沪港通标志保持登记时的样子（如需改变，请删除后重新添加）'],
  [/^a company keeps its name, and its taxpayer number/, '公司名称不能为空；纳税人识别号也不能为空（沪港通公司除外）'],
  [/^note: (.+?) does not look like a taxpayer number/, '注意：$1 不像纳税人识别号（应为 15 到 20 位字母和数字，统一社会信用代码为 18 位），已按填写保存，税局可能不认'],
  [/^note: (.+?) has income of (\d+) already \(WYID (.+?)\)/, '注意：$1 已有 $2 的收入信息（编号 $3）'],
  [/^loading the income summaries: (.*)$/, '读取收入信息失败：$1'],
  [/^the import needs a temporary file, and none could be made/, '导入需要一个临时文件，但无法建立（请检查磁盘空间）'],
  [/^the import could not begin a transaction: (.*)$/, '导入无法开始数据库事务：$1'],
  [/^storing the imported income: the database did not keep it: (.*)$/, '保存导入的收入信息失败，数据库没有保存：$1'],
  [/^storing the imported income: (.*?) \(nothing was stored\)/, '保存导入的收入信息失败：$1（没有保存任何记录）'],
  [/^the report goes on: (.*?) are not shown here(?:; the whole report: (.*))?$/, (m, more, file) => {
    const left = more.replace(/(\d+) more refused or noted rows/, '$1 行的提示').replace(/(\d+) more lines/, '$1 行').replace(' and ', '和');
    return `报告较长：还有 ${left}未在此列出${file ? `，完整报告见 ${file}` : ''}`;
  }],
  [/^interrupted: the import stopped(.*?);/, (m, where) => {
    const at = / at row (\d+) of (\d+)/.exec(where);
    return `已中断：导入${at ? `在第 ${at[1]} 行（共 ${at[2]} 行）` : ''}停止，没有保存任何记录，数据与导入前相同（可重新导入该文件）`;
  }],
  [/^interrupted as the rows were being stored: the import is stored all the same/, '中断时正在保存：导入的记录已全部保存'],
  [/^(\d+) rows read \(not listed above (\d+);/, '共读取 $1 行（超过 $2 行时不逐条列出，“收入信息”页显示已保存的内容）'],
  [/^(.*?) \(nothing was stored\)$/, '$1（没有保存任何记录）'],
  // The desk's own answers to a request it cannot run.
  [/^answer needs id=N and answer=yes\|no/, '回答需要问题编号和“是”或“否”'],
  [/^qyid must be a company number/, '请选择上市公司'],
  [/^choice must be a number/, '选择应为数字'],
  [/^id must be company numbers \(QYID\)/, '请选择上市公司'],
  [/^company must be a QYID/, '请选择上市公司'],
  [/^wyid: the summary to change/, '请选择要修改的收入信息'],
  [/^id: the WYIDs to delete/, '请先勾选要删除的收入信息'],
  [/^id: the records to work on, or all=1/, '请选择记录，或选择全部'],
  [/^a file name of output\//, '文件名无效'],
  [/^offset and limit must be numbers/, '分页参数应为数字（每页条数大于 0）'],
];

const chinese = /[\u4e00-\u9fff]/;

// The wording of one text, or null when the table has none (a text of the
// library, or one of the command not in the table).
export function wording(text) {
  if (typeof text !== 'string') return null;
  for (const [pattern, zh] of wordings) {
    const m = pattern.exec(text);
    if (!m) continue;
    return (typeof zh === 'function' ? zh(...m) : m[0].replace(pattern, zh)).trim();
  }
  return null;
}

// What the page shows for a text: the wording, else the text as it stands
// (the library's own texts, Chinese already, always as they stand).
export function shown(text) {
  if (typeof text !== 'string') return text;
  const cut = text.indexOf(' -- the bureau refused the identity');
  if (cut > 0) return shown(text.slice(0, cut)) + '——税务局拒绝了身份：请检查“设置”中的通道密码、扣缴义务人和税务局地址';
  const away = text.indexOf(' -- the bureau cannot be reached');
  if (away > 0) return shown(text.slice(0, away)) + '——无法连接税务局：请检查“设置”中的税务局地址和网络，然后重试';
  if (chinese.test(text.slice(0, 1))) return text;
  return wording(text) ?? text;
}

// Whether a text needs a wording: the command's English, not the library's Chinese.
export function needsWording(text) {
  return /^[\x20-\x7e]/.test(text) && /[A-Za-z]{3}/.test(text) && !chinese.test(text.slice(0, 8));
}
