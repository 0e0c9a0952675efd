<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AdjustCommands</name>
    <message>
        <source>正在应用调整……</source>
        <translation>Applying the adjustment…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请在左侧选择一张要处理的图层！</source>
        <translation>Please select a layer on the left to work on!</translation>
    </message>
    <message>
        <source>图层亮度/对比度</source>
        <translation>Layer Brightness/Contrast</translation>
    </message>
    <message>
        <source>图像亮度/对比度</source>
        <translation>Picture Brightness/Contrast</translation>
    </message>
    <message>
        <source>图层旋转</source>
        <translation>Rotate Layer</translation>
    </message>
    <message>
        <source>图像旋转</source>
        <translation>Rotate Picture</translation>
    </message>
    <message>
        <source>拼接打开的图片不能整体调整；请调整各个图层</source>
        <translation>A joined picture cannot be adjusted as a whole; adjust its layers instead</translation>
    </message>
</context>
<context>
    <name>AtomicFile</name>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>超出了磁盘配额</source>
        <translation>the disk quota is exceeded</translation>
    </message>
    <message>
        <source>文件超过了允许的最大大小</source>
        <translation>the file is larger than allowed</translation>
    </message>
    <message>
        <source>磁盘是只读的</source>
        <translation>the disk is read-only</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>no permission to write</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>the folder does not exist</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>the file name is too long</translation>
    </message>
    <message>
        <source>读写出错</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>没有文件名</source>
        <translation>no file name</translation>
    </message>
    <message>
        <source>无法在文件夹中创建文件（%1）</source>
        <translation>cannot create a file in the folder (%1)</translation>
    </message>
    <message>
        <source>写入失败（%1）</source>
        <translation>writing failed (%1)</translation>
    </message>
    <message>
        <source>已有同名的文件夹</source>
        <translation>a folder with this name exists</translation>
    </message>
    <message>
        <source>文件已存在</source>
        <translation>the file already exists</translation>
    </message>
    <message>
        <source>已有同名的链接</source>
        <translation>a link with this name exists</translation>
    </message>
    <message>
        <source>已有同名的特殊文件（管道或设备）</source>
        <translation>a special file (pipe or device) with this name exists</translation>
    </message>
    <message>
        <source>文件是只读的</source>
        <translation>the file is read-only</translation>
    </message>
    <message>
        <source>文件未打开</source>
        <translation>the file is not open</translation>
    </message>
    <message>
        <source>文件已存在（写入期间出现）</source>
        <translation>the file already exists (it appeared while writing)</translation>
    </message>
    <message>
        <source>无法放入文件（%1）</source>
        <translation>cannot put the file in place (%1)</translation>
    </message>
</context>
<context>
    <name>BandCutter</name>
    <message>
        <source>已中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>图片数据不完整</source>
        <translation>the picture data is incomplete</translation>
    </message>
</context>
<context>
    <name>BandFinder</name>
    <message>
        <source>内存不足，无法查找空白带</source>
        <translation>Not enough memory to look for blank bands</translation>
    </message>
    <message>
        <source>没有找到空白带，整张图片作为一块</source>
        <translation>No blank band found; the whole picture is one piece</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source>%n 条切线前后 %1 像素内没有空白带，已在目标位置直接切开（%2）</source>
        <translation>
            <numerusform>%n cut has no blank band within %1 pixels; cut at the target position instead (%2)</numerusform>
            <numerusform>%n cuts have no blank band within %1 pixels; cut at the target position instead (%2)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 处在 %1 像素的上限内没有空白带，已在最平静的一行切开（%2）</source>
        <translation>
            <numerusform>%n place had no blank band within the %1-pixel limit and was cut at its quietest row (%2)</numerusform>
            <numerusform>%n places had no blank band within the %1-pixel limit and were cut at their quietest rows (%2)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>BatchCommand</name>
    <message>
        <source>批量切割：选择图片</source>
        <translation>Batch Cut: Choose Pictures</translation>
    </message>
    <message>
        <source>请选择您要切割的区域！</source>
        <translation>Please select the areas you want to cut!</translation>
    </message>
    <message>
        <source>图片类型 (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.webp)</source>
        <translation>Pictures (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.webp)</translation>
    </message>
</context>
<context>
    <name>BatchRun</name>
    <message>
        <source>请选择您要切割的区域！</source>
        <translation>Please select the areas you want to cut!</translation>
    </message>
    <message>
        <source>有的文件会得到相同的名称，没有保存任何文件：</source>
        <translation>Some files would get the same name; no file was saved:</translation>
    </message>
    <message>
        <source>请在保存名称中用 {stem}（图片的文件名）区分各张图片，例如 {stem}_</source>
        <translation>Tell the pictures apart with {stem} (the picture&apos;s file name) in the file name, such as {stem}_</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Not enough memory</translation>
    </message>
    <message>
        <source>%1：无法读取，没有保存：%2</source>
        <translation>%1: cannot be read, nothing saved: %2</translation>
    </message>
    <message>
        <source>；%1 失败：%2</source>
        <translation>; %1 failed: %2</translation>
    </message>
    <message>
        <source>；另有 %1 个失败</source>
        <translation>; %1 more failed</translation>
    </message>
    <message>
        <source>清单 manifest.json 没有写出：%1</source>
        <translation>The manifest manifest.json was not written: %1</translation>
    </message>
    <message>
        <source>批量切割完毕：%1，已保存 %2。</source>
        <translation>Batch cut finished: %1, %2 saved.</translation>
    </message>
    <message numerus="yes">
        <source>%n 张图片</source>
        <translation>
            <numerusform>%n picture</numerusform>
            <numerusform>%n pictures</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 张图片无法读取。</source>
        <translation>
            <numerusform>%n picture could not be read.</numerusform>
            <numerusform>%n pictures could not be read.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件保存失败。</source>
        <translation>
            <numerusform>%n file could not be saved.</numerusform>
            <numerusform>%n files could not be saved.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>……另有 %n 张图片</source>
        <translation>
            <numerusform>… and %n more picture</numerusform>
            <numerusform>… and %n more pictures</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1：已保存 %n 个文件</source>
        <translation>
            <numerusform>%1: %n file saved</numerusform>
            <numerusform>%1: %n files saved</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 个图层在图片之外</source>
        <translation>
            <numerusform>, %n layer outside the picture</numerusform>
            <numerusform>, %n layers outside the picture</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 个图层裁剪后什么也不剩</source>
        <translation>
            <numerusform>, %n layer had nothing left after trimming</numerusform>
            <numerusform>, %n layers had nothing left after trimming</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>BlankTiles</name>
    <message>
        <source>已中断</source>
        <translation>Interrupted</translation>
    </message>
</context>
<context>
    <name>BmpReader</name>
    <message>
        <source>BMP 文件已损坏：%1</source>
        <translation>The BMP file is damaged: %1</translation>
    </message>
    <message>
        <source>文件头不完整</source>
        <translation>the file header is incomplete</translation>
    </message>
    <message>
        <source>未知的信息头长度 %1</source>
        <translation>unknown info header length %1</translation>
    </message>
    <message>
        <source>BMP 图片尺寸无效：%1 × %2</source>
        <translation>Invalid BMP picture size: %1 × %2</translation>
    </message>
    <message>
        <source>不支持每像素 %1 位</source>
        <translation>%1 bits per pixel are not supported</translation>
    </message>
    <message>
        <source>位域与每像素 %1 位不符</source>
        <translation>bit fields do not fit %1 bits per pixel</translation>
    </message>
    <message>
        <source>RLE 压缩与每像素 %1 位不符</source>
        <translation>RLE compression does not fit %1 bits per pixel</translation>
    </message>
    <message>
        <source>RLE 压缩的图片不能自上而下存储</source>
        <translation>an RLE-compressed picture cannot be stored top-down</translation>
    </message>
    <message>
        <source>不支持的 BMP 压缩方式（%1）</source>
        <translation>Unsupported BMP compression (%1)</translation>
    </message>
    <message>
        <source>像素数据位置无效（与位域重叠）</source>
        <translation>invalid pixel data offset (it overlaps the bit fields)</translation>
    </message>
    <message>
        <source>像素数据位置无效</source>
        <translation>invalid pixel data offset</translation>
    </message>
    <message>
        <source>声称 %1 × %2 像素，但压缩数据只有 %3 字节</source>
        <translation>claims %1 × %2 pixels, but has only %3 bytes of compressed data</translation>
    </message>
    <message>
        <source>声称 %1 × %2 像素需要 %3 字节数据，但只有 %4 字节</source>
        <translation>claims %1 × %2 pixels, which need %3 bytes of data, but has only %4 bytes</translation>
    </message>
    <message>
        <source>BMP 文件不完整（像素数据提前结束）</source>
        <translation>The BMP file is incomplete (the pixel data ends early)</translation>
    </message>
    <message>
        <source>BMP 文件不完整（压缩数据提前结束）</source>
        <translation>The BMP file is incomplete (the compressed data ends early)</translation>
    </message>
    <message>
        <source>不是 BMP 图片</source>
        <translation>Not a BMP picture</translation>
    </message>
    <message>
        <source>内存不足，无法打开 %1 × %2 的图片</source>
        <translation>Not enough memory to open a %1 × %2 picture</translation>
    </message>
    <message>
        <source>无法读取文件：%1</source>
        <translation>Cannot read the file: %1</translation>
    </message>
    <message>
        <source>不支持每像素 64 位的 BMP 图片</source>
        <translation>BMP pictures of 64 bits per pixel are not supported</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>使用的库：</source>
        <translation>Libraries used: </translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>关于 Korvel</source>
        <translation>About Korvel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Korvel 是自由软件，按 GNU 通用公共许可证第 3 版或（由您选择）任何更高版本发布，不提供任何担保。</source>
        <translation>Korvel is free software, released under the GNU General Public License, version 3 or (at your option) any later version, with no warranty.</translation>
    </message>
    <message>
        <source>把一张大图一次切成许多小图：在图上画出任意多个图层，每个图层保存为一个编号的文件，格式为 JPEG、PNG 或 WebP。</source>
        <translation>Cuts one large picture into many smaller ones in one go: draw any number of layers on the picture, and each layer is saved as its own numbered file, in JPEG, PNG or WebP.</translation>
    </message>
</context>
<context>
    <name>CDlgCirCle</name>
    <message>
        <source>图层旋转</source>
        <translation>Rotate Layer</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>水平翻转</source>
        <translation>Flip Horizontally</translation>
    </message>
    <message>
        <source>上下翻转</source>
        <translation>Flip Vertically</translation>
    </message>
    <message>
        <source>顺时针90度</source>
        <translation>90° Clockwise</translation>
    </message>
    <message>
        <source>逆时针90度</source>
        <translation>90° Counterclockwise</translation>
    </message>
    <message>
        <source>自定义翻转(-360到360)：</source>
        <translation>Custom rotation (-360 to 360):</translation>
    </message>
    <message>
        <source>自定义翻转</source>
        <translation>Custom Rotate</translation>
    </message>
    <message>
        <source>请输入一个数字。</source>
        <translation>Please enter a number.</translation>
    </message>
</context>
<context>
    <name>CDlgDealImg</name>
    <message>
        <source>亮度/对比度</source>
        <translation>Brightness/Contrast</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>亮    度:</source>
        <translation>Brightness:</translation>
    </message>
    <message>
        <source>对比度:</source>
        <translation>Contrast:</translation>
    </message>
</context>
<context>
    <name>CDlgDetect</name>
    <message>
        <source>自动检测</source>
        <translation>Find Layers</translation>
    </message>
    <message>
        <source>照片</source>
        <translation>Photos</translation>
    </message>
    <message>
        <source>条带</source>
        <translation>Bands</translation>
    </message>
    <message>
        <source>对象</source>
        <translation>Objects</translation>
    </message>
    <message>
        <source>不限</source>
        <translation>Any</translation>
    </message>
    <message>
        <source>横向切线（条带上下排列）</source>
        <translation>Horizontal cuts (bands one above another)</translation>
    </message>
    <message>
        <source>纵向切线（条带左右排列）</source>
        <translation>Vertical cuts (bands side by side)</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>查找：</source>
        <translation>Find:</translation>
    </message>
    <message>
        <source>灵敏度：</source>
        <translation>Sensitivity:</translation>
    </message>
    <message>
        <source>最小尺寸（占短边）：</source>
        <translation>Smallest size (of the short side):</translation>
    </message>
    <message>
        <source>边距（像素）：</source>
        <translation>Padding (pixels):</translation>
    </message>
    <message>
        <source>合并间距（像素）：</source>
        <translation>Merge gap (pixels):</translation>
    </message>
    <message>
        <source>目标高度（像素）：</source>
        <translation>Target height (pixels):</translation>
    </message>
    <message>
        <source>切线方向：</source>
        <translation>Cut direction:</translation>
    </message>
    <message>
        <source>目标宽度（像素）：</source>
        <translation>Target width (pixels):</translation>
    </message>
    <message>
        <source>内存不足，无法缩小图片来查找</source>
        <translation>Not enough memory to reduce the picture for the search</translation>
    </message>
    <message>
        <source>没有图片</source>
        <translation>No picture</translation>
    </message>
    <message>
        <source>正在查找……</source>
        <translation>Searching…</translation>
    </message>
    <message numerus="yes">
        <source>找到 %n 个图层</source>
        <translation>
            <numerusform>%n layer found</numerusform>
            <numerusform>%n layers found</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CDlgDivide</name>
    <message>
        <source>等分</source>
        <translation>Divide Evenly</translation>
    </message>
    <message>
        <source>按列数和行数</source>
        <translation>By columns and rows</translation>
    </message>
    <message>
        <source>按块的大小</source>
        <translation>By tile size</translation>
    </message>
    <message>
        <source>整张图片</source>
        <translation>Whole picture</translation>
    </message>
    <message>
        <source>选定图层的区域</source>
        <translation>Selected layer&apos;s area</translation>
    </message>
    <message>
        <source> 像素</source>
        <translation> pixels</translation>
    </message>
    <message>
        <source>均分（余下的像素逐个分给各列各行，否则归最后一列和最后一行）</source>
        <translation>Spread evenly (leftover pixels go one by one to the columns and rows; otherwise to the last column and row)</translation>
    </message>
    <message>
        <source>先行后列（从左到右）</source>
        <translation>Rows first (left to right)</translation>
    </message>
    <message>
        <source>先列后行（从上到下）</source>
        <translation>Columns first (top to bottom)</translation>
    </message>
    <message>
        <source>先行后列（从右到左）</source>
        <translation>Rows first (right to left)</translation>
    </message>
    <message>
        <source>分成</source>
        <translation>Divide into</translation>
    </message>
    <message>
        <source>列 ×</source>
        <translation>columns ×</translation>
    </message>
    <message>
        <source>行</source>
        <translation>rows</translation>
    </message>
    <message>
        <source>像素</source>
        <translation>pixels</translation>
    </message>
    <message>
        <source>范围</source>
        <translation>Area</translation>
    </message>
    <message>
        <source>间距：</source>
        <translation>Gap:</translation>
    </message>
    <message>
        <source>边距：</source>
        <translation>Margin:</translation>
    </message>
    <message>
        <source>顺序：</source>
        <translation>Order:</translation>
    </message>
    <message>
        <source>%1 × %2</source>
        <translation>%1 × %2</translation>
    </message>
    <message numerus="yes">
        <source>%n 列</source>
        <translation>
            <numerusform>%n column</numerusform>
            <numerusform>%n columns</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 行</source>
        <translation>
            <numerusform>%n row</numerusform>
            <numerusform>%n rows</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 = %2 个图层，太多了（最多 %3 个）</source>
        <translation>
            <numerusform>%1 = %2 layer, too many (at most %3)</numerusform>
            <numerusform>%1 = %2 layers, too many (at most %3)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 × %2 像素的区域分成 %3，共 %n 个图层</source>
        <translation>
            <numerusform>A %1 × %2 pixel area divided into %3: %n layer</numerusform>
            <numerusform>A %1 × %2 pixel area divided into %3: %n layers</numerusform>
        </translation>
    </message>
    <message>
        <source>保留较小的块</source>
        <translation>Keep the smaller tiles</translation>
    </message>
    <message>
        <source>向内移动，每块都完整</source>
        <translation>Move inward so every tile is whole</translation>
    </message>
    <message>
        <source>跳过空白块（只有一种颜色）</source>
        <translation>Skip blank pieces (one colour only)</translation>
    </message>
    <message>
        <source>容差 </source>
        <translation>Tolerance </translation>
    </message>
    <message>
        <source>重叠：</source>
        <translation>Overlap:</translation>
    </message>
    <message>
        <source>右边和下边：</source>
        <translation>Right and bottom edge:</translation>
    </message>
</context>
<context>
    <name>CDlgJoinOpen</name>
    <message>
        <source>拼接打开</source>
        <translation>Join and Open</translation>
    </message>
    <message>
        <source>按此顺序拼接成一张图片：</source>
        <translation>Joined into one picture in this order:</translation>
    </message>
    <message>
        <source>添加图片...</source>
        <translation>Add Pictures...</translation>
    </message>
    <message>
        <source>添加文件夹...</source>
        <translation>Add Folder...</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move Up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move Down</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>上下相接（长条）</source>
        <translation>One below the other (a long strip)</translation>
    </message>
    <message>
        <source>左右相接</source>
        <translation>Side by side</translation>
    </message>
    <message>
        <source>居中</source>
        <translation>Centred</translation>
    </message>
    <message>
        <source>靠左（左右相接时靠上）</source>
        <translation>At the left (at the top when side by side)</translation>
    </message>
    <message>
        <source>方向：</source>
        <translation>Direction:</translation>
    </message>
    <message>
        <source>宽度不同时：</source>
        <translation>Pictures of other widths:</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>添加图片</source>
        <translation>Add Pictures</translation>
    </message>
    <message>
        <source>所有图片(*.jpg;*.bmp;*.png;*.tif;*.webp) (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.webp)</source>
        <translation>All pictures (*.jpg;*.bmp;*.png;*.tif;*.webp) (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.webp)</translation>
    </message>
    <message>
        <source>添加文件夹中的图片</source>
        <translation>Add the Pictures of a Folder</translation>
    </message>
    <message numerus="yes">
        <source>%n 张图片</source>
        <translation>
            <numerusform>%n picture</numerusform>
            <numerusform>%n pictures</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CDlgLayerProps</name>
    <message>
        <source>图层属性</source>
        <translation>Layer Properties</translation>
    </message>
    <message>
        <source>X：</source>
        <translation>X:</translation>
    </message>
    <message>
        <source>Y：</source>
        <translation>Y:</translation>
    </message>
    <message>
        <source>宽度：</source>
        <translation>Width:</translation>
    </message>
    <message>
        <source>高度：</source>
        <translation>Height:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>无损导出时直接复制 JPEG 块。</source>
        <translation>Lossless export copies its JPEG blocks as they are.</translation>
    </message>
    <message>
        <source>无损导出时将重新编码：%1</source>
        <translation>Lossless export will re-encode it: %1</translation>
    </message>
    <message>
        <source>（无，用序号）</source>
        <translation>(none: the number)</translation>
    </message>
    <message>
        <source>按保存设置</source>
        <translation>As saved</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>名称：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>文件格式：</source>
        <translation>File format:</translation>
    </message>
    <message>
        <source>质量：</source>
        <translation>Quality:</translation>
    </message>
    <message>
        <source>无损：</source>
        <translation>Lossless:</translation>
    </message>
    <message>
        <source>缩放：</source>
        <translation>Scale:</translation>
    </message>
</context>
<context>
    <name>CDlgPreferences</name>
    <message>
        <source>首选项</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>标准快捷键</source>
        <translation>Standard shortcuts</translation>
    </message>
    <message>
        <source>Ctrl+Z 撤销上一步，Ctrl+Shift+Z 和 Ctrl+Y 重做，Ctrl+Q 退出。“删除上次选择图层”改用 Ctrl+Alt+Z，“清除所有图层”改用 Ctrl+Alt+Q。</source>
        <translation>Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, Ctrl+Q quits. “Delete Last Layer” moves to Ctrl+Alt+Z and “Clear All Layers” to Ctrl+Alt+Q.</translation>
    </message>
    <message>
        <source>打开时适合窗口</source>
        <translation>Fit to window on opening</translation>
    </message>
    <message>
        <source>打开的图片缩小到整张显示在窗口中；比窗口小的图片按实际像素显示。</source>
        <translation>A picture opens shrunk to show whole in its window; a picture smaller than the window opens at actual pixels.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CDlgPrintTiles</name>
    <message>
        <source>打印拼贴</source>
        <translation>Print Tiles</translation>
    </message>
    <message>
        <source>横向</source>
        <translation>Landscape</translation>
    </message>
    <message>
        <source> 毫米</source>
        <translation> mm</translation>
    </message>
    <message>
        <source>裁切和套准标记</source>
        <translation>Crop and registration marks</translation>
    </message>
    <message>
        <source>只打印选定图层的区域</source>
        <translation>Print only the selected layer&apos;s area</translation>
    </message>
    <message>
        <source>纸张：</source>
        <translation>Paper:</translation>
    </message>
    <message>
        <source>重叠：</source>
        <translation>Overlap:</translation>
    </message>
    <message>
        <source>打印分辨率：</source>
        <translation>Print resolution:</translation>
    </message>
    <message>
        <source>PDF 文件：</source>
        <translation>PDF file:</translation>
    </message>
    <message>
        <source>PDF 文件</source>
        <translation>PDF File</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <source>请给出 PDF 文件的名称</source>
        <translation>Give the PDF file a name</translation>
    </message>
    <message>
        <source>重叠太大，纸上没有留下打印的地方</source>
        <translation>The overlap is too large: it leaves nothing of the paper to print on</translation>
    </message>
    <message numerus="yes">
        <source>%1 × %2 毫米，%3 × %4 张纸，连总览共 %n 页</source>
        <translation>
            <numerusform>%1 × %2 mm, %3 × %4 sheets, %n page with the overview</numerusform>
            <numerusform>%1 × %2 mm, %3 × %4 sheets, %n pages with the overview</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CDlgPyramid</name>
    <message>
        <source>导出金字塔</source>
        <translation>Export Pyramid</translation>
    </message>
    <message>
        <source>Deep Zoom（.dzi）</source>
        <translation>Deep Zoom (.dzi)</translation>
    </message>
    <message>
        <source>IIIF 静态图块（info.json）</source>
        <translation>IIIF static tiles (info.json)</translation>
    </message>
    <message>
        <source>XYZ 图块（z/x/y）</source>
        <translation>XYZ tiles (z/x/y)</translation>
    </message>
    <message>
        <source> 像素</source>
        <translation> pixels</translation>
    </message>
    <message>
        <source>_金字塔</source>
        <translation>_pyramid</translation>
    </message>
    <message>
        <source>格式：</source>
        <translation>Layout:</translation>
    </message>
    <message>
        <source>图块大小：</source>
        <translation>Tile size:</translation>
    </message>
    <message>
        <source>重叠：</source>
        <translation>Overlap:</translation>
    </message>
    <message>
        <source>质量</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>图块文件：</source>
        <translation>Tile files:</translation>
    </message>
    <message>
        <source>保存到：</source>
        <translation>Save to:</translation>
    </message>
    <message>
        <source>名称：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>保存到</source>
        <translation>Save To</translation>
    </message>
    <message>
        <source>请选择保存的文件夹</source>
        <translation>Choose the folder to save into</translation>
    </message>
    <message>
        <source>名称不能为空，也不能含 /</source>
        <translation>The name cannot be empty or hold /</translation>
    </message>
    <message>
        <source>重叠须小于图块的一半</source>
        <translation>The overlap must be less than half a tile</translation>
    </message>
    <message numerus="yes">
        <source>%1 × %2 像素，%3 级，共 %n 个图块；另写一个查看网页 %4.html</source>
        <translation>
            <numerusform>%1 × %2 pixels, %3 levels, %n tile in all; also a viewer page %4.html</numerusform>
            <numerusform>%1 × %2 pixels, %3 levels, %n tiles in all; also a viewer page %4.html</numerusform>
        </translation>
    </message>
    <message>
        <source>最深一级直接复制 JPEG 块（可用时）</source>
        <translation>Copy the deepest level&apos;s JPEG blocks (where possible)</translation>
    </message>
    <message numerus="yes">
        <source>。最深一级的 %n 个图块直接复制 JPEG 块</source>
        <translation>
            <numerusform>. %n tile of the deepest level copied from the JPEG&apos;s blocks</numerusform>
            <numerusform>. %n tiles of the deepest level copied from the JPEG&apos;s blocks</numerusform>
        </translation>
    </message>
    <message>
        <source>。最深一级不能全部复制：%1</source>
        <translation>. The deepest level cannot be copied whole: %1</translation>
    </message>
</context>
<context>
    <name>CDlgSVTip</name>
    <message>
        <source>确认文件替换</source>
        <translation>Confirm File Replace</translation>
    </message>
    <message>
        <source>是(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>全部(&amp;A)</source>
        <translation>Yes to &amp;All</translation>
    </message>
    <message>
        <source>否(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
</context>
<context>
    <name>CDlgSave</name>
    <message>
        <source>批量存储</source>
        <translation>Save Cut Pictures</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>保存名称：</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>示        例：</source>
        <translation>Example:</translation>
    </message>
    <message>
        <source>起始数字：</source>
        <translation>Start number:</translation>
    </message>
    <message>
        <source>保存路径：</source>
        <translation>Save folder:</translation>
    </message>
    <message>
        <source>浏览....</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>设为默认路径</source>
        <translation>Make this the default folder</translation>
    </message>
    <message>
        <source>1位数序号</source>
        <translation>1-digit numbers</translation>
    </message>
    <message>
        <source>2位数序号</source>
        <translation>2-digit numbers</translation>
    </message>
    <message>
        <source>3位数序号</source>
        <translation>3-digit numbers</translation>
    </message>
    <message>
        <source>4位数序号</source>
        <translation>4-digit numbers</translation>
    </message>
    <message>
        <source>将写出的文件：</source>
        <translation>Files to be written:</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>宽 × 高</source>
        <translation>Width × Height</translation>
    </message>
    <message>
        <source>注意</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>已存在</source>
        <translation>exists</translation>
    </message>
    <message>
        <source>超出图片边缘</source>
        <translation>past the picture&apos;s edge</translation>
    </message>
    <message>
        <source>与其他图层重叠</source>
        <translation>overlaps another layer</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>请输入一个整数。</source>
        <translation>Please enter an integer.</translation>
    </message>
    <message>
        <source>请选择一个存储路径</source>
        <translation>Please choose a save folder</translation>
    </message>
    <message>
        <source>打开文件dir.dat失败！</source>
        <translation>Could not open the file dir.dat!</translation>
    </message>
    <message>
        <source>创建文件夹%1失败！</source>
        <translation>Could not create the folder %1!</translation>
    </message>
    <message>
        <source>无损</source>
        <translation>Lossless</translation>
    </message>
    <message>
        <source>另写清单 manifest.json（每个文件的名称、在原图中的矩形、尺寸、调整和 SHA-256）</source>
        <translation>Also write manifest.json (each file’s name, rectangle in the source, size, adjustments and SHA-256)</translation>
    </message>
    <message numerus="yes">
        <source>……另有 %n 个文件</source>
        <translation>
            <numerusform>… and %n more file</numerusform>
            <numerusform>… and %n more files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>批量切割 %n 张图片：%1</source>
        <translation>
            <numerusform>Cutting %n picture: %1</numerusform>
            <numerusform>Cutting %n pictures: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>批量切割 %n 张图片，从 %1 到 %2</source>
        <translation>
            <numerusform>Cutting %n picture, from %1 to %2</numerusform>
            <numerusform>Cutting %n pictures, from %1 to %2</numerusform>
        </translation>
    </message>
    <message>
        <source>第一张图片将写出的文件：</source>
        <translation>Files to be written for the first picture:</translation>
    </message>
    <message>
        <source>重名</source>
        <translation>same name</translation>
    </message>
    <message>
        <source>记住此图片的设置</source>
        <translation>Remember these settings for this picture</translation>
    </message>
    <message>
        <source>裁掉图层四周的透明部分（不透明的图片裁掉底色）</source>
        <translation>Trim transparent edges off each layer (background colour on opaque pictures)</translation>
    </message>
    <message>
        <source> 像素</source>
        <translation> px</translation>
    </message>
    <message>
        <source>留边 </source>
        <translation>Margin </translation>
    </message>
    <message>
        <source>缩放比例：</source>
        <translation>Scales:</translation>
    </message>
    <message>
        <source>如 1,0.5，空着为原尺寸</source>
        <translation>e.g. 1,0.5; empty for full size</translation>
    </message>
    <message>
        <source>最大尺寸：</source>
        <translation>Max size:</translation>
    </message>
    <message>
        <source>如 1920x1080</source>
        <translation>e.g. 1920x1080</translation>
    </message>
    <message>
        <source>缩放比例和最大尺寸只能选用一种。</source>
        <translation>Choose either scales or a maximum size, not both.</translation>
    </message>
    <message>
        <source>缩放比例应为逗号分开的比例，每个大于 0、不大于 1，如 1,0.5。</source>
        <translation>Scales must be factors separated by commas, each above 0 and at most 1, e.g. 1,0.5.</translation>
    </message>
    <message>
        <source>最大尺寸应为 宽x高，如 1920x1080。</source>
        <translation>The maximum size must be width x height, e.g. 1920x1080.</translation>
    </message>
</context>
<context>
    <name>CDocManager</name>
    <message numerus="yes">
        <source>%1 等 %n 张（拼接）</source>
        <translation>
            <numerusform>%1 (joined, %n picture)</numerusform>
            <numerusform>%1 and more (joined, %n pictures)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CKorvelApp</name>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>图片类型(*.jpg;*.bmp) (*.jpg *.bmp)</source>
        <translation>Pictures (*.jpg;*.bmp) (*.jpg *.bmp)</translation>
    </message>
    <message>
        <source>正在打开 %1</source>
        <translation>Opening %1</translation>
    </message>
    <message>
        <source>无法打开图片文件“%1”。
%2</source>
        <translation>Cannot open the picture “%1”.
%2</translation>
    </message>
    <message>
        <source>所有图片(*.jpg;*.bmp;*.png;*.tif;*.webp) (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.webp)</source>
        <translation>All pictures (*.jpg;*.bmp;*.png;*.tif;*.webp) (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.webp)</translation>
    </message>
    <message>
        <source>PNG 图片(*.png) (*.png)</source>
        <translation>PNG pictures (*.png) (*.png)</translation>
    </message>
    <message>
        <source>TIFF 图片(*.tif;*.tiff) (*.tif *.tiff)</source>
        <translation>TIFF pictures (*.tif;*.tiff) (*.tif *.tiff)</translation>
    </message>
    <message>
        <source>WebP 图片(*.webp) (*.webp)</source>
        <translation>WebP pictures (*.webp) (*.webp)</translation>
    </message>
    <message>
        <source>文件不是可以识别的 JPEG、BMP、PNG、TIFF 或 WebP 图片。</source>
        <translation>The file is not a JPEG, BMP, PNG, TIFF or WebP picture that can be read.</translation>
    </message>
    <message>
        <source>无法拼接打开这些图片。
%1</source>
        <translation>Cannot join and open these pictures.
%1</translation>
    </message>
</context>
<context>
    <name>CKorvelDoc</name>
    <message>
        <source>添加图层</source>
        <translation>Add Layer</translation>
    </message>
    <message>
        <source>删除图层</source>
        <translation>Delete Layer</translation>
    </message>
    <message>
        <source>删除上次选择图层</source>
        <translation>Delete Last Layer</translation>
    </message>
    <message>
        <source>删除选定图层</source>
        <translation>Delete Selected Layer</translation>
    </message>
    <message>
        <source>清除所有图层</source>
        <translation>Clear All Layers</translation>
    </message>
    <message>
        <source>移动图层</source>
        <translation>Move Layer</translation>
    </message>
    <message>
        <source>调整图层大小</source>
        <translation>Resize Layer</translation>
    </message>
    <message>
        <source>图层属性</source>
        <translation>Layer Properties</translation>
    </message>
    <message>
        <source>用当前图像重新切割图层</source>
        <translation>Recut Layers from the Current Picture</translation>
    </message>
    <message numerus="yes">
        <source>添加 %n 个图层</source>
        <translation>
            <numerusform>Add %n Layer</numerusform>
            <numerusform>Add %n Layers</numerusform>
        </translation>
    </message>
    <message>
        <source>重命名图层</source>
        <translation>Rename Layer</translation>
    </message>
    <message>
        <source>图层输出设置</source>
        <translation>Layer Output Settings</translation>
    </message>
    <message numerus="yes">
        <source>把图层分成 %n 个</source>
        <translation>
            <numerusform>Divide Layer into %n Piece</numerusform>
            <numerusform>Divide Layer into %n Pieces</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CMainFrame</name>
    <message>
        <source>就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>新建</source>
        <translation>&amp;New</translation>
    </message>
    <message>
        <source>创建新文档</source>
        <translation>Create a new document</translation>
    </message>
    <message>
        <source>打开...</source>
        <translation>&amp;Open…</translation>
    </message>
    <message>
        <source>打开现有文档</source>
        <translation>Open an existing document</translation>
    </message>
    <message>
        <source>关闭(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>关闭活动文档</source>
        <translation>Close the active document</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>保存活动文档</source>
        <translation>Save the active document</translation>
    </message>
    <message>
        <source>保存布局...</source>
        <translation>Save La&amp;yout…</translation>
    </message>
    <message>
        <source>把图层的位置和大小保存为布局文件（korvel-cut --layers 也能读）</source>
        <translation>Save the layers&apos; positions and sizes as a layout file (korvel-cut --layers reads it too)</translation>
    </message>
    <message>
        <source>载入布局...</source>
        <translation>&amp;Load Layout…</translation>
    </message>
    <message>
        <source>从布局文件加入图层</source>
        <translation>Add layers from a layout file</translation>
    </message>
    <message>
        <source>批量切割...</source>
        <translation>&amp;Batch Cut…</translation>
    </message>
    <message>
        <source>选择多张图片，按当前的图层布局和保存设置逐张切割</source>
        <translation>Choose several pictures and cut each with the current layers and save settings</translation>
    </message>
    <message>
        <source>最近的文件</source>
        <translation>Recent File</translation>
    </message>
    <message>
        <source>打开此文档</source>
        <translation>Open this document</translation>
    </message>
    <message>
        <source>退出(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>退出应用程序；提示保存文档</source>
        <translation>Quit the application; asks to save documents</translation>
    </message>
    <message>
        <source>工具栏(&amp;T)</source>
        <translation>&amp;Toolbar</translation>
    </message>
    <message>
        <source>显示或隐藏工具栏</source>
        <translation>Show or hide the toolbar</translation>
    </message>
    <message>
        <source>状态栏(&amp;S)</source>
        <translation>&amp;Status Bar</translation>
    </message>
    <message>
        <source>显示或隐藏状态栏</source>
        <translation>Show or hide the status bar</translation>
    </message>
    <message>
        <source>关于 Korvel(&amp;A)...</source>
        <translation>&amp;About Korvel…</translation>
    </message>
    <message>
        <source>显示程序信息、版本号和版权</source>
        <translation>Show program information, version and copyright</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom In</translation>
    </message>
    <message>
        <source>缩小</source>
        <translation>Zoom Out</translation>
    </message>
    <message>
        <source>满画布显示</source>
        <translation>Fit to Width</translation>
    </message>
    <message>
        <source>实际像素</source>
        <translation>Actual Pixels</translation>
    </message>
    <message>
        <source>对齐</source>
        <translation>Snap</translation>
    </message>
    <message>
        <source>绘制、移动和缩放图层时边缘对齐图像和其他图层的边缘</source>
        <translation>Snap layer edges to the picture&apos;s and other layers&apos; edges while drawing, moving and resizing</translation>
    </message>
    <message>
        <source>选择、移动和缩放已有的图层</source>
        <translation>Select, move and resize existing layers</translation>
    </message>
    <message>
        <source>图层属性...</source>
        <translation>Layer Properties…</translation>
    </message>
    <message>
        <source>输入选定图层的位置和大小</source>
        <translation>Enter the position and size of the selected layer</translation>
    </message>
    <message>
        <source>用当前图像重新切割图层</source>
        <translation>Recut Layer from the Current Picture</translation>
    </message>
    <message>
        <source>从当前图像重新切割选定图层</source>
        <translation>Cut the selected layer again from the current picture</translation>
    </message>
    <message>
        <source>用当前图像重新切割所有图层</source>
        <translation>Recut All Layers from the Current Picture</translation>
    </message>
    <message>
        <source>从当前图像重新切割所有图层</source>
        <translation>Cut all layers again from the current picture</translation>
    </message>
    <message>
        <source>亮度/对比度</source>
        <translation>Brightness/Contrast</translation>
    </message>
    <message>
        <source>图像旋转</source>
        <translation>Rotate Picture</translation>
    </message>
    <message>
        <source>图层旋转</source>
        <translation>Rotate Layer</translation>
    </message>
    <message>
        <source>撤销上一步</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>撤消上一操作</source>
        <translation>Undo the last action</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>恢复上次撤消的操作</source>
        <translation>Redo the last undone action</translation>
    </message>
    <message>
        <source>自动检测...</source>
        <translation>Find Layers…</translation>
    </message>
    <message>
        <source>查找图片中的照片、条带或对象，作为图层加入</source>
        <translation>Find photos, bands or objects in the picture and add them as layers</translation>
    </message>
    <message>
        <source>等分...</source>
        <translation>Divide Evenly…</translation>
    </message>
    <message>
        <source>把整张图片或选定图层的区域按行列或块的大小分成多个图层</source>
        <translation>Divide the whole picture or the selected layer&apos;s area into layers by rows and columns or by tile size</translation>
    </message>
    <message>
        <source>删除上次选择图层</source>
        <translation>Delete Last Layer</translation>
    </message>
    <message>
        <source>清除所有图层</source>
        <translation>Clear All Layers</translation>
    </message>
    <message>
        <source>删除选定图层</source>
        <translation>Delete Selected Layer</translation>
    </message>
    <message>
        <source>新建窗口(&amp;N)</source>
        <translation>&amp;New Window</translation>
    </message>
    <message>
        <source>为活动文档打开另一个窗口</source>
        <translation>Open another window for the active document</translation>
    </message>
    <message>
        <source>层叠(&amp;C)</source>
        <translation>&amp;Cascade</translation>
    </message>
    <message>
        <source>以重叠方式排列窗口</source>
        <translation>Arrange windows so they overlap</translation>
    </message>
    <message>
        <source>平铺(&amp;T)</source>
        <translation>&amp;Tile</translation>
    </message>
    <message>
        <source>以非重叠的平铺方式排列窗口</source>
        <translation>Arrange windows as non-overlapping tiles</translation>
    </message>
    <message>
        <source>排列图标(&amp;A)</source>
        <translation>&amp;Arrange Icons</translation>
    </message>
    <message>
        <source>在窗口底部排列图标</source>
        <translation>Arrange icons at the bottom of the window</translation>
    </message>
    <message>
        <source>图像已调整，已有图层仍是调整前的像素。“用当前图像重新切割图层”可更新它们。</source>
        <translation>The picture was adjusted; existing layers still hold the pixels from before. “Recut Layer from the Current Picture” updates them.</translation>
    </message>
    <message>
        <source>选定图层已用当前图像重新切割。</source>
        <translation>The selected layer was cut again from the current picture.</translation>
    </message>
    <message>
        <source>选定图层已是当前图像的像素。</source>
        <translation>The selected layer already holds the current picture&apos;s pixels.</translation>
    </message>
    <message>
        <source>所有图层已用当前图像重新切割。</source>
        <translation>All layers were cut again from the current picture.</translation>
    </message>
    <message>
        <source>所有图层已是当前图像的像素。</source>
        <translation>All layers already hold the current picture&apos;s pixels.</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>视图(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>显示(&amp;S)</source>
        <translation>&amp;Display</translation>
    </message>
    <message>
        <source>图像调整(&amp;X)</source>
        <translation>&amp;Picture</translation>
    </message>
    <message>
        <source>撤销(&amp;Z)</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>窗口(&amp;W)</source>
        <translation>&amp;Window</translation>
    </message>
    <message>
        <source>请在左侧选择一张要处理的图层！</source>
        <translation>Please select a layer on the left to work on!</translation>
    </message>
    <message>
        <source>激活此窗口</source>
        <translation>Activate this window</translation>
    </message>
    <message>
        <source>内存不足，这一步没能完全撤销或重做。</source>
        <translation>Not enough memory; this step could not be fully undone or redone.</translation>
    </message>
    <message>
        <source>对齐 JPEG 块</source>
        <translation>Snap to JPEG Blocks</translation>
    </message>
    <message>
        <source>绘制、移动和缩放图层时左上角对齐 JPEG 的压缩块，以便无损导出</source>
        <translation>Snap layers&apos; top left corners to the JPEG&apos;s compression blocks while drawing, moving and resizing, for lossless export</translation>
    </message>
    <message>
        <source>当前图片不是未经调整的 JPEG 图片，没有可对齐的块。</source>
        <translation>The picture is not an unadjusted JPEG: there are no blocks to line up with.</translation>
    </message>
    <message>
        <source>图层的左上角对齐 %1 × %2 像素的 JPEG 块。</source>
        <translation>Layers&apos; top-left corners line up with the JPEG&apos;s %1 × %2 pixel blocks.</translation>
    </message>
    <message numerus="yes">
        <source>撤销记录超出内存上限，最早的 %n 步已不能撤销。</source>
        <translation>
            <numerusform>The undo history reached its memory limit; the earliest step can no longer be undone.</numerusform>
            <numerusform>The undo history reached its memory limit; the earliest %n steps can no longer be undone.</numerusform>
        </translation>
    </message>
    <message>
        <source>重命名图层</source>
        <translation>Rename Layer</translation>
    </message>
    <message>
        <source>首选项...</source>
        <translation>Preferences...</translation>
    </message>
    <message>
        <source>选择快捷键和打开图片时的缩放</source>
        <translation>Choose the shortcuts and the zoom pictures open at</translation>
    </message>
    <message>
        <source>适合窗口</source>
        <translation>Fit to Window</translation>
    </message>
    <message>
        <source>缩放到整张图片显示在窗口中</source>
        <translation>Zoom so the whole picture shows in the window</translation>
    </message>
    <message>
        <source>编辑图层</source>
        <translation>Edit Layers</translation>
    </message>
    <message>
        <source>图层(&amp;C)</source>
        <translation>&amp;Layer</translation>
    </message>
    <message numerus="yes">
        <source>“%1”中有 %n 个图层还没有导出，关闭后就会丢失。</source>
        <translation>
            <numerusform>“%1” has %n layer that was not exported; it is lost when the picture is closed.</numerusform>
            <numerusform>“%1” has %n layers that were not exported; they are lost when the picture is closed.</numerusform>
        </translation>
    </message>
    <message>
        <source>“%1”中有还没有导出的改动（例如清除或删除的图层），关闭后不能再撤销找回。</source>
        <translation>“%1” has changes that were not exported (such as cleared or deleted layers); once it is closed they cannot be undone.</translation>
    </message>
    <message>
        <source>先导出(&amp;E)</source>
        <translation>&amp;Export First</translation>
    </message>
    <message>
        <source>放弃(&amp;D)</source>
        <translation>&amp;Discard</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message numerus="yes">
        <source>已清除 %n 个图层。“撤销上一步”(%1) 可以把它们找回。</source>
        <translation>
            <numerusform>%n layer was cleared. “Undo” (%1) brings it back.</numerusform>
            <numerusform>%n layers were cleared. “Undo” (%1) brings them back.</numerusform>
        </translation>
    </message>
    <message>
        <source>已删除最后画的图层。“撤销上一步”(%1) 可以把它找回。</source>
        <translation>The newest layer was deleted. “Undo” (%1) brings it back.</translation>
    </message>
    <message>
        <source>已删除选定图层。“撤销上一步”(%1) 可以把它找回。</source>
        <translation>The selected layer was deleted. “Undo” (%1) brings it back.</translation>
    </message>
    <message>
        <source>给选定图层一个名称，保存名称中的 {name} 用它</source>
        <translation>Give the selected layer a name; {name} in the file name uses it</translation>
    </message>
    <message>
        <source>导出金字塔...</source>
        <translation>Export Pyramid...</translation>
    </message>
    <message>
        <source>把整张图片写成可缩放的图块金字塔（Deep Zoom、IIIF 或 XYZ）和一个查看网页</source>
        <translation>Write the whole picture as a zoomable pyramid of tiles (Deep Zoom, IIIF or XYZ) with a viewer page</translation>
    </message>
    <message>
        <source>打印拼贴...</source>
        <translation>Print Tiles...</translation>
    </message>
    <message>
        <source>把图片或选定图层按打印尺寸排在多张纸上，写成带总览页和裁切标记的 PDF</source>
        <translation>Lay the picture or the selected layer over several sheets at its print size, as a PDF with an overview page and crop marks</translation>
    </message>
    <message>
        <source>最近的布局</source>
        <translation>Recent Layouts</translation>
    </message>
    <message>
        <source>载入最近保存或载入过的布局</source>
        <translation>Load a layout saved or loaded lately</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>拼接打开...</source>
        <translation>Join and Open...</translation>
    </message>
    <message>
        <source>把多张图片（如漫画的各页）按顺序上下或左右相接，作为一张图片打开</source>
        <translation>Join several pictures (such as the pages of a comic) in order, one below the other or side by side, and open them as one picture</translation>
    </message>
</context>
<context>
    <name>CPicPartView</name>
    <message>
        <source>无损</source>
        <translation>Lossless</translation>
    </message>
</context>
<context>
    <name>CSettingsDialog</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>Browse...</translation>
    </message>
</context>
<context>
    <name>CTopToolBar</name>
    <message>
        <source>样式：</source>
        <translation>Style:</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>固定长宽比</source>
        <translation>Fixed Aspect Ratio</translation>
    </message>
    <message>
        <source>固定大小</source>
        <translation>Fixed Size</translation>
    </message>
    <message>
        <source>宽度 </source>
        <translation>Width </translation>
    </message>
    <message>
        <source>高度 </source>
        <translation>Height </translation>
    </message>
    <message>
        <source>导入图片</source>
        <translation>Open Picture</translation>
    </message>
    <message>
        <source>保存切割图片</source>
        <translation>Save Cut Pictures</translation>
    </message>
    <message>
        <source>请输入一个整数。</source>
        <translation>Please enter an integer.</translation>
    </message>
    <message>
        <source>编辑图层</source>
        <translation>Edit Layers</translation>
    </message>
    <message>
        <source>编辑图层 (E)</source>
        <translation>Edit Layers (E)</translation>
    </message>
</context>
<context>
    <name>CutJob</name>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>图片在切割前被改动了（%1 × %2 像素，先前是 %3 × %4）</source>
        <translation>The picture changed before it was cut (%1 × %2 pixels, was %3 × %4)</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>图层没有图像</source>
        <translation>the layer has no picture</translation>
    </message>
    <message>
        <source>这种图片不能分段读取</source>
        <translation>this kind of picture cannot be read in bands</translation>
    </message>
</context>
<context>
    <name>CutOptions</name>
    <message>
        <source>切出一个矩形（图片像素，可重复）</source>
        <translation>cut out one rectangle (picture pixels; may be repeated)</translation>
    </message>
    <message>
        <source>按行切成 COLS 列 × ROWS 行的等分块，最后一列和一行取余下部分</source>
        <translation>cut into COLS columns × ROWS rows of equal tiles, row by row; the last column and row take what is left</translation>
    </message>
    <message>
        <source>切成 W × H 像素的块，从左上角起按行排列，最后一列和一行取余下部分</source>
        <translation>cut into tiles of W × H pixels, row by row from the top left; the last column and row take what is left</translation>
    </message>
    <message>
        <source>从 JSON 文件读取矩形列表和可选的保存设置</source>
        <translation>read the rectangles and optional save settings from a JSON file</translation>
    </message>
    <message>
        <source>在每张图片中自动查找图层：photos 照片，bands 条带，objects 对象</source>
        <translation>find the layers in each picture: photos, bands or objects</translation>
    </message>
    <message>
        <source>查找的灵敏度，越高越能分出与背景相近的内容（默认 50）</source>
        <translation>search sensitivity; higher tells apart content closer to the background (default 50)</translation>
    </message>
    <message>
        <source>最小尺寸，占图片短边的百分比，更小的当作灰尘（默认照片 5、条带 2、对象 1）</source>
        <translation>smallest size, in percent of the picture&apos;s short side; anything smaller is dust (default photos 5, bands 2, objects 1)</translation>
    </message>
    <message>
        <source>照片和对象四周加宽的像素，负数向内收缩（默认 0）</source>
        <translation>pixels added around photos and objects; negative shrinks them (default 0)</translation>
    </message>
    <message>
        <source>对象：相距小于此像素的合为一块（默认 0）</source>
        <translation>objects: parts closer than this many pixels become one (default 0)</translation>
    </message>
    <message>
        <source>条带：在最接近此高度整数倍的空白带切开（默认每条空白带都切）</source>
        <translation>bands: cut at the blank bands closest to multiples of this height (default: cut at every blank band)</translation>
    </message>
    <message>
        <source>条带：h 横向切线（长图上下排列，默认），v 纵向切线</source>
        <translation>bands: h for horizontal cuts (a tall picture, the default), v for vertical cuts</translation>
    </message>
    <message>
        <source>保存文件夹（不存在时创建一级；默认当前文件夹）</source>
        <translation>save folder (one level is created if missing; default: the current folder)</translation>
    </message>
    <message>
        <source>文件名（默认为空，后接序号；可用字段见下；可含已存在的子文件夹，如 sub/p）</source>
        <translation>file name (empty by default, followed by the number; fields below; may include an existing subfolder, such as sub/p)</translation>
    </message>
    <message>
        <source>第一个图层的序号（默认 0）</source>
        <translation>number of the first layer (default 0)</translation>
    </message>
    <message>
        <source>序号位数，不足补零（默认为最大序号的位数）</source>
        <translation>digits of the number, padded with zeros (default: as many as the highest number has)</translation>
    </message>
    <message>
        <source>文件格式 jpeg（也可写 jpg）、png 或 webp，扩展名 .jpg、.png 或 .webp 随之（默认 jpeg）</source>
        <translation>file format jpeg (or jpg), png or webp, with the extension .jpg, .png or .webp (default jpeg)</translation>
    </message>
    <message>
        <source>JPEG 质量 1-100 或有损 WebP 质量 0-100（默认 90）；same：与原图相同质量（JPEG）</source>
        <translation>JPEG quality 1-100 or lossy WebP quality 0-100 (default 90); same: the original&apos;s quality (JPEG)</translation>
    </message>
    <message>
        <source>保留原图的其余 EXIF 信息（方向改为 1，去掉缩略图）或丢弃（默认 drop）</source>
        <translation>keep the original&apos;s other EXIF data (orientation set to 1, thumbnail removed) or drop it (default drop)</translation>
    </message>
    <message>
        <source>替换已存在的文件</source>
        <translation>replace existing files</translation>
    </message>
    <message>
        <source>保留已存在的文件，跳过这些图层（序号照样占用）；中断后重跑只补写缺少的</source>
        <translation>keep existing files and skip their layers (their numbers stay taken); a rerun after an interruption writes only what is missing</translation>
    </message>
    <message>
        <source>只在标准输出以 JSON 列出将写的文件（名称、矩形、超出边缘、重叠、已存在），不写任何文件</source>
        <translation>only list the files that would be written as JSON on standard output (name, rectangle, past the edge, overlaps, exists); write no file</translation>
    </message>
    <message>
        <source>另写清单文件：每个文件的名称、在原图中的矩形、尺寸、调整和 SHA-256</source>
        <translation>also write a manifest: each file&apos;s name, rectangle in the original, size, adjustments and SHA-256</translation>
    </message>
    <message>
        <source>不显示进度</source>
        <translation>do not show progress</translation>
    </message>
    <message>
        <source>使用的线程数（默认为处理器核数）</source>
        <translation>number of threads (default: the number of processor cores)</translation>
    </message>
    <message>
        <source>显示本帮助</source>
        <translation>show this help</translation>
    </message>
    <message>
        <source>显示版本</source>
        <translation>show the version</translation>
    </message>
    <message>
        <source>--%1 %2：%3</source>
        <translation>--%1 %2: %3</translation>
    </message>
    <message>
        <source>--%1 只能与 --detect 一起使用</source>
        <translation>--%1 can only be used with --detect</translation>
    </message>
    <message>
        <source>应为 photos、bands 或 objects</source>
        <translation>must be photos, bands or objects</translation>
    </message>
    <message>
        <source>--%1 只用于 %2</source>
        <translation>--%1 is only for %2</translation>
    </message>
    <message>
        <source>--detect photos 或 objects</source>
        <translation>--detect photos or objects</translation>
    </message>
    <message>
        <source>应为 0 到 100</source>
        <translation>must be 0 to 100</translation>
    </message>
    <message>
        <source>应为 0 到 100 的百分比</source>
        <translation>must be a percentage from 0 to 100</translation>
    </message>
    <message>
        <source>应为 -100000 到 100000 的整数</source>
        <translation>must be an integer from -100000 to 100000</translation>
    </message>
    <message>
        <source>应为不小于 0 的整数</source>
        <translation>must be an integer of 0 or more</translation>
    </message>
    <message>
        <source>应为正整数</source>
        <translation>must be a positive integer</translation>
    </message>
    <message>
        <source>应为 h 或 v</source>
        <translation>must be h or v</translation>
    </message>
    <message>
        <source>--format %1：应为 jpeg、png 或 webp</source>
        <translation>--format %1: must be jpeg, png or webp</translation>
    </message>
    <message>
        <source>--lossless %1：应为 off、auto 或 require</source>
        <translation>--lossless %1: must be off, auto or require</translation>
    </message>
    <message>
        <source>--quality 不适用于无损的 PNG 和 WebP</source>
        <translation>--quality does not apply to lossless PNG and WebP</translation>
    </message>
    <message>
        <source>--quality %1 只用于 JPEG</source>
        <translation>--quality %1 is only for JPEG</translation>
    </message>
    <message>
        <source>--quality %1：应为 %2 到 100 的整数，或 same</source>
        <translation>--quality %1: must be an integer from %2 to 100, or same</translation>
    </message>
    <message>
        <source>--exif %1：应为 keep 或 drop</source>
        <translation>--exif %1: must be keep or drop</translation>
    </message>
    <message>
        <source>--%1 只能给一次</source>
        <translation>--%1 can be given only once</translation>
    </message>
    <message>
        <source>没有给出要切割的图片</source>
        <translation>no picture to cut was given</translation>
    </message>
    <message>
        <source>没有给出图层：用 --rect、--grid、--tile、--layers 或 --detect</source>
        <translation>no layers given: use --rect, --grid, --tile, --layers or --detect</translation>
    </message>
    <message>
        <source>--rect、--grid、--tile、--layers 和 --detect 只能选用一种</source>
        <translation>use only one of --rect, --grid, --tile, --layers and --detect</translation>
    </message>
    <message>
        <source>--rect %1：应为 X,Y,W,H 四个整数，W 和 H 至少为 1</source>
        <translation>--rect %1: must be four integers X,Y,W,H, with W and H at least 1</translation>
    </message>
    <message>
        <source>--grid %1：应为 COLSxROWS，例如 4x3</source>
        <translation>--grid %1: must be COLSxROWS, such as 4x3</translation>
    </message>
    <message>
        <source>--tile %1：应为 WxH，例如 512x512（1 到 65535 像素）</source>
        <translation>--tile %1: must be WxH, such as 512x512 (1 to 65535 pixels)</translation>
    </message>
    <message>
        <source>图层太多（%1 个，最多 %2 个）</source>
        <translation>too many layers (%1; at most %2)</translation>
    </message>
    <message>
        <source>保存文件夹不能为空</source>
        <translation>the save folder cannot be empty</translation>
    </message>
    <message>
        <source>--start %1：应为整数</source>
        <translation>--start %1: must be an integer</translation>
    </message>
    <message>
        <source>--digits %1：应为 1 到 4</source>
        <translation>--digits %1: must be 1 to 4</translation>
    </message>
    <message>
        <source>--overwrite 和 --skip-existing 不能同时使用</source>
        <translation>--overwrite and --skip-existing cannot be used together</translation>
    </message>
    <message>
        <source>--manifest 的文件名不能为空</source>
        <translation>the --manifest file name cannot be empty</translation>
    </message>
    <message>
        <source>--threads %1：应为 0 到 64（0 为自动）</source>
        <translation>--threads %1: must be 0 to 64 (0 for automatic)</translation>
    </message>
    <message>
        <source>
文件名：DIR/BASE 加序号和扩展名（.jpg、.png 或 .webp），第 i 个图层（从 0 数）的序号为 N + i。
BASE 中可用字段：
  {stem} 图片文件名去掉扩展名   {n} 序号（按 --digits 补零）
  {row} {col} 图层所在的行和列（从 1 数，按图层的上边和左边排）
  {x} {y} 图层在图片中的位置   {w} {h} 图层的宽和高
用了 {stem} 以外的字段时，末尾不再加序号。
写任何文件之前先检查：两个图层会得到同一个文件名时报错，什么也不写。
图层文件中的 &quot;name&quot; 不能含 / 或 ..：文件只写在保存文件夹中。
图层部分超出图片时只切图片内的部分；完全在图片外的图层报错。
已存在的文件默认不替换：列出冲突后不写任何文件，除非给出 --overwrite 或 --skip-existing。
几张图片的图层若会写到同一个文件，不写任何文件并报错；用 {stem} 区分。

图层文件（--layers）示例：
  {&quot;layers&quot;: [[0, 0, 800, 600], {&quot;x&quot;: 800, &quot;y&quot;: 0, &quot;w&quot;: 400, &quot;h&quot;: 600}],
   &quot;out&quot;: &quot;pieces&quot;, &quot;name&quot;: &quot;{stem}_&quot;, &quot;start&quot;: 1, &quot;digits&quot;: 3}
  &quot;units&quot;: &quot;fraction&quot; 时矩形按图片宽高的比例给出，同一布局适用于不同尺寸的图片：
  {&quot;units&quot;: &quot;fraction&quot;, &quot;layers&quot;: [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]]}

例子：
  korvel-cut --grid 4x3 --out tiles photo.jpg
      切成 12 块：tiles/0.jpg … tiles/11.jpg
  korvel-cut --tile 512x512 --out tiles huge.jpg
      切成 512 × 512 的块，按行编号，右边和下边的块取余下部分
  korvel-cut --rect 0,0,1000,800 --rect 1000,0,1000,800 -n pic -s 1 -d 2 scan.bmp
      写出 ./pic01.jpg 和 ./pic02.jpg
  korvel-cut --layers layout.json --name &apos;{stem}-&apos; --skip-existing *.jpg
      每张图片用同一组图层，已有的文件保留
  korvel-cut --grid 3x2 -n &apos;{stem}_r{row}c{col}&apos; --manifest manifest.json a.jpg
      a_r1c1.jpg … a_r2c3.jpg，另写 manifest.json
  korvel-cut --lossless auto --grid 4x4 photo.jpg
      左上角在 JPEG 块网格上的图层直接复制块，不重新编码；其余重新编码
  korvel-cut --lossless require --rect 0,0,1024,768 --rect 1024,0,1024,768 photo.jpg
      只做无损切割：有一块做不到就不写任何文件，并说明原因
  korvel-cut --grid 2x2 --format png --exif keep scan.jpg
      写出 PNG，并保留原图的 EXIF 信息
  korvel-cut --grid 3x1 --format webp --quality 80 photo.jpg
      写出质量 80 的有损 WebP
  korvel-cut --detect photos --padding -4 -n &apos;{stem}-&apos; -o photos page*.jpg
      找出每页扫描上的照片，歪斜的照片转正后写出（四角补白）
  korvel-cut --detect bands --target-height 1280 -o parts strip.jpg
      在最接近 1280、2560……处的空白带把长图切开

自动查找（--detect）：每张图片各自找出图层，按阅读顺序编号。照片和对象须在单一底色上；
歪斜的照片按其倾斜角度转正，与窗口中的&quot;自定义翻转&quot;相同（四角补白）。
切线附近没有空白、边缘不是单一底色等情况以&quot;警告：&quot;说明；一块也没找到的图片算作失败。

退出码：0 全部写出（--dry-run：可以照此写出）；
  1 有图片或文件失败：读不了的图片、写不出的文件、已存在的文件（不加 --overwrite 或
    --skip-existing 时）；标准错误逐个写明是哪张图片、哪个文件，其余图片照常切完；
  2 用法错误，或两个图层会写到同一个文件（什么也没写）；
  130 / 143 被 Ctrl+C / SIGTERM 中断（已写出的文件都完整，未完成的不留下）。
每次只给一张图片时，退出码就说明这张图片是否成功（适合 GNU parallel，见 README）。
</source>
        <translation>
File names: DIR/BASE plus the number and extension (.jpg, .png or .webp); layer i (counting from 0) gets number N + i.
Fields in BASE:
  {stem} picture file name without extension   {n} number (zero-padded to --digits)
  {row} {col} the layer&apos;s row and column (from 1, by the layers&apos; top and left edges)
  {x} {y} the layer&apos;s position in the picture   {w} {h} the layer&apos;s width and height
With any field but {stem}, no number is added at the end.
Before writing any file: if two layers would get the same file name, it is an error and nothing is written.
&quot;name&quot; in a layers file cannot contain / or ..: files are written only into the save folder.
A layer partly outside the picture is cut to the picture; a layer entirely outside is an error.
Existing files are not replaced by default: the clashes are listed and no file is written, unless --overwrite or --skip-existing is given.
If layers of several pictures would write the same file, no file is written and it is an error; tell them apart with {stem}.

Layers file (--layers) example:
  {&quot;layers&quot;: [[0, 0, 800, 600], {&quot;x&quot;: 800, &quot;y&quot;: 0, &quot;w&quot;: 400, &quot;h&quot;: 600}],
   &quot;out&quot;: &quot;pieces&quot;, &quot;name&quot;: &quot;{stem}_&quot;, &quot;start&quot;: 1, &quot;digits&quot;: 3}
  With &quot;units&quot;: &quot;fraction&quot; the rectangles are fractions of the picture&apos;s width and height, so one layout fits pictures of any size:
  {&quot;units&quot;: &quot;fraction&quot;, &quot;layers&quot;: [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]]}

Examples:
  korvel-cut --grid 4x3 --out tiles photo.jpg
      cuts 12 tiles: tiles/0.jpg … tiles/11.jpg
  korvel-cut --tile 512x512 --out tiles huge.jpg
      cuts 512 × 512 tiles numbered row by row; the right and bottom tiles take what is left
  korvel-cut --rect 0,0,1000,800 --rect 1000,0,1000,800 -n pic -s 1 -d 2 scan.bmp
      writes ./pic01.jpg and ./pic02.jpg
  korvel-cut --layers layout.json --name &apos;{stem}-&apos; --skip-existing *.jpg
      the same layers for every picture; existing files are kept
  korvel-cut --grid 3x2 -n &apos;{stem}_r{row}c{col}&apos; --manifest manifest.json a.jpg
      a_r1c1.jpg … a_r2c3.jpg, and manifest.json
  korvel-cut --lossless auto --grid 4x4 photo.jpg
      layers whose top left corner is on the JPEG block grid are copied block by block, not re-encoded; the rest are re-encoded
  korvel-cut --lossless require --rect 0,0,1024,768 --rect 1024,0,1024,768 photo.jpg
      lossless only: if one layer cannot be, no file is written, and the reason is given
  korvel-cut --grid 2x2 --format png --exif keep scan.jpg
      writes PNG and keeps the original&apos;s EXIF data
  korvel-cut --grid 3x1 --format webp --quality 80 photo.jpg
      writes lossy WebP at quality 80
  korvel-cut --detect photos --padding -4 -n &apos;{stem}-&apos; -o photos page*.jpg
      finds the photos on each scanned page and writes them, tilted ones turned upright (corners filled white)
  korvel-cut --detect bands --target-height 1280 -o parts strip.jpg
      cuts a tall picture at the blank bands closest to 1280, 2560, …

Finding layers (--detect): each picture gets its own layers, numbered in reading order. Photos and objects must lie on one plain background colour;
tilted photos are turned upright by their angle, as &quot;Custom Rotate&quot; in the window does (corners filled white).
No blank space near a cut, edges that are not one plain colour and the like are reported as &quot;Warning:&quot;; a picture with nothing found counts as failed.

Exit status: 0 everything written (--dry-run: it can be written so);
  1 a picture or file failed: a picture that cannot be read, a file that cannot be written, an existing file (without --overwrite or
    --skip-existing); standard error names each picture and file, and the other pictures are cut as usual;
  2 usage error, or two layers would write the same file (nothing was written);
  130 / 143 interrupted by Ctrl+C / SIGTERM (every file written is complete; nothing unfinished is left).
With one picture per run, the exit status tells whether that picture succeeded (suits GNU parallel; see the README).
</translation>
    </message>
    <message numerus="yes">
        <source>起始序号 %1 加上 %n 个图层超出序号范围（最大 %2）</source>
        <translation>
            <numerusform>the start number %1 plus %n layer goes past the highest number (%2)</numerusform>
            <numerusform>the start number %1 plus %n layers goes past the highest number (%2)</numerusform>
        </translation>
    </message>
    <message>
        <source>与 --grid、--tile 一起：相邻的块共用 N 像素（或块宽高的 N%），每块大小不变，从左边和上边一块结束前 N 像素处开始</source>
        <translation>with --grid or --tile: neighbouring tiles share N pixels (or N% of a tile&apos;s width and height); each tile keeps its size and starts N pixels before its left or upper neighbour ends</translation>
    </message>
    <message>
        <source>--tile 右边和下边不足一块时：keep 保留较小的块（默认），pad 用底色补足整块，shift 向内移动使每块都完整</source>
        <translation>--tile where the right and bottom edge end inside a tile: keep the smaller tile (default), pad it to full size with the background colour, or shift it inward so every tile is whole</translation>
    </message>
    <message>
        <source>不写只有一种颜色的图层（空白块）；序号照样占用，除非给出 --blank-numbers close</source>
        <translation>do not write layers of one colour only (blank tiles); their numbers stay used unless --blank-numbers close is given</translation>
    </message>
    <message>
        <source>--skip-blank：每个像素与块的第一个像素在每个通道上最多相差多少仍算一种颜色（默认 8）</source>
        <translation>--skip-blank: how far each pixel may differ from the tile&apos;s first pixel, in every channel, and still count as one colour (default 8)</translation>
    </message>
    <message>
        <source>--skip-blank：keep 跳过的块照样占用序号（默认），close 后面的块依次补上</source>
        <translation>--skip-blank: keep: skipped tiles use up their numbers (default); close: the tiles after them close up</translation>
    </message>
    <message>
        <source>--%1 只能与 --grid 或 --tile 一起使用</source>
        <translation>--%1 can only be used with --grid or --tile</translation>
    </message>
    <message>
        <source>--overlap %1：应为不小于 0 的像素数，或小于 100 的百分比，如 32 或 12.5%</source>
        <translation>--overlap %1: expected a number of pixels of at least 0, or a percentage below 100, such as 32 or 12.5%</translation>
    </message>
    <message>
        <source>--overlap %1：须小于块的宽和高</source>
        <translation>--overlap %1: must be smaller than the tile&apos;s width and height</translation>
    </message>
    <message>
        <source>--edge %1：应为 keep、pad 或 shift</source>
        <translation>--edge %1: expected keep, pad or shift</translation>
    </message>
    <message>
        <source>--background %1：应为颜色名或 #RRGGBB</source>
        <translation>--background %1: expected a colour name or #RRGGBB</translation>
    </message>
    <message>
        <source>--%1 只能与 --skip-blank 一起使用</source>
        <translation>--%1 can only be used with --skip-blank</translation>
    </message>
    <message>
        <source>--blank-tolerance %1：应为 0 到 255</source>
        <translation>--blank-tolerance %1: expected 0 to 255</translation>
    </message>
    <message>
        <source>--blank-numbers %1：应为 keep 或 close</source>
        <translation>--blank-numbers %1: expected keep or close</translation>
    </message>
    <message>
        <source>
重叠和边缘：
  korvel-cut --tile 512x512 --overlap 32 --edge pad --skip-blank --format png -o patches scan.jpg
      512 × 512 的块，相邻的块共用 32 像素，右边和下边的块用白色补足，只有一种颜色的块不写
  korvel-cut --grid 4x3 --overlap 10% --manifest m.json photo.jpg
      12 块，相邻的块共用块宽高的 10%；清单记下每块的矩形、行、列和重叠
</source>
        <translation>
Overlap and edges:
  korvel-cut --tile 512x512 --overlap 32 --edge pad --skip-blank --format png -o patches scan.jpg
      512 × 512 tiles, neighbours sharing 32 pixels, the right and bottom tiles padded with white, tiles of one colour not written
  korvel-cut --grid 4x3 --overlap 10% --manifest m.json photo.jpg
      12 tiles, neighbours sharing 10% of a tile&apos;s width and height; the manifest records each tile&apos;s rectangle, row, column and overlap
</translation>
    </message>
    <message>
        <source>把整张图片写成可缩放的金字塔和一个查看网页（NAME.html）：deepzoom 写 NAME.dzi 和 NAME_files/，iiif 写 info.json 和静态图块，xyz 写 z/x/y；--tile NxN 为图块大小（默认 254x254），--overlap N 为 deepzoom 的重叠（默认 1）</source>
        <translation>write the whole picture as a zoomable pyramid with a viewer page (NAME.html): deepzoom writes NAME.dzi and NAME_files/, iiif writes info.json and static tiles, xyz writes z/x/y; --tile NxN sets the tile size (default 254x254), --overlap N the Deep Zoom overlap (default 1)</translation>
    </message>
    <message>
        <source>--%1 不能与 --pyramid 一起使用</source>
        <translation>--%1 cannot be used with --pyramid</translation>
    </message>
    <message>
        <source>--pyramid %1：应为 deepzoom、iiif 或 xyz</source>
        <translation>--pyramid %1: expected deepzoom, iiif or xyz</translation>
    </message>
    <message>
        <source>--tile %1：金字塔的图块是正方形，应为 NxN，N 为 16 到 4096</source>
        <translation>--tile %1: a pyramid&apos;s tiles are square: expected NxN with N from 16 to 4096</translation>
    </message>
    <message>
        <source>--overlap %1：金字塔的重叠应为像素数，不小于 0 且小于图块的一半</source>
        <translation>--overlap %1: a pyramid&apos;s overlap is a number of pixels, at least 0 and less than half a tile</translation>
    </message>
    <message>
        <source>--overlap：只有 deepzoom 的图块可以重叠</source>
        <translation>--overlap: only Deep Zoom tiles can overlap</translation>
    </message>
    <message>
        <source>--pyramid %1 一次只能写一张图片（文件直接写在 --out 中）</source>
        <translation>--pyramid %1 writes one picture at a time (its files go straight into --out)</translation>
    </message>
    <message>
        <source>--name %1：金字塔的名称不能为空，不能含 /，字段只能用 {stem}</source>
        <translation>--name %1: a pyramid&apos;s name cannot be empty or hold /, and {stem} is its only field</translation>
    </message>
    <message>
        <source>几张图片写成金字塔时，--name 须含 {stem}</source>
        <translation>With several pictures made into pyramids, --name must hold {stem}</translation>
    </message>
    <message>
        <source>条带：每块沿条带不超过此像素（如平台的上限）；切线落在最接近目标的空白带，上限内没有空白带时在最平静的一行切开</source>
        <translation>bands: no piece longer than this along the strip (a platform&apos;s limit, say); each cut goes through the blank band nearest the target, or through the quietest row where no blank band lies within the limit</translation>
    </message>
    <message>
        <source>不切割：重读清单列出的每个文件，核对 SHA-256，并检查它们拼满原图、没有空缺或多余的重叠</source>
        <translation>cut nothing: read every file the manifest lists back, check its SHA-256, and check that they tile the source with no gap and no overlap beyond what was asked</translation>
    </message>
    <message>
        <source>不切割：把清单列出的文件拼回原图，写入唯一的 PICTURE（.png 像素不变，.jpg 无损拼回 JPEG 块）</source>
        <translation>cut nothing: put the files the manifest lists back together into the one PICTURE given (.png: the same pixels; .jpg: the JPEG blocks joined losslessly)</translation>
    </message>
    <message>
        <source>--verify 和 --rejoin 只能选用一种</source>
        <translation>--verify and --rejoin cannot be used together</translation>
    </message>
    <message>
        <source>--%1 不能与 --verify 或 --rejoin 一起使用</source>
        <translation>--%1 cannot be used with --verify or --rejoin</translation>
    </message>
    <message>
        <source>--verify 只读清单，不需要图片</source>
        <translation>--verify reads only the manifest and takes no picture</translation>
    </message>
    <message>
        <source>--overwrite 不能与 --verify 一起使用</source>
        <translation>--overwrite cannot be used with --verify</translation>
    </message>
    <message>
        <source>--rejoin 需要一个要写出的图片文件名</source>
        <translation>--rejoin needs the name of one picture to write</translation>
    </message>
    <message>
        <source>清单的文件名不能为空</source>
        <translation>the manifest&apos;s file name cannot be empty</translation>
    </message>
    <message>
        <source>不能超过 --max-height</source>
        <translation>cannot be more than --max-height</translation>
    </message>
    <message>
        <source>多页 TIFF 图片切第 N 页（默认 1）</source>
        <translation>cut page N of a TIFF with several pages (default 1)</translation>
    </message>
    <message>
        <source>JPEG、BMP、PNG、TIFF 或 WebP 图片</source>
        <translation>JPEG, BMP, PNG, TIFF or WebP pictures</translation>
    </message>
    <message>
        <source>--page %1：应为从 1 起的页码</source>
        <translation>--page %1: must be a page number from 1</translation>
    </message>
    <message>
        <source>用法：korvel-cut [选项] PICTURE...
把每张图片（JPEG、BMP、PNG、TIFF 或 WebP）按同一组图层切成带序号的图片文件，默认为 JPEG，
与 Korvel 窗口的&quot;保存切割图片&quot;写出的文件相同（质量 90）。
每个文件都带着原图的色彩配置（ICC）和分辨率（DPI）。

选项：
</source>
        <translation>Usage: korvel-cut [options] PICTURE...
Cuts every picture (JPEG, BMP, PNG, TIFF or WebP) by one set of layers into numbered picture files,
JPEG by default, the same files as &quot;Save Cut Pictures&quot; in the Korvel window writes (quality 90).
Every file carries the original&apos;s colour profile (ICC) and resolution (DPI).

Options:
</translation>
    </message>
    <message>
        <source>把图片（或 --rect 给出的一块）按打印尺寸排在所需的多张纸上，写成一个 NAME.pdf，第一页是总览；--overlap 10mm 为相邻纸张的重叠</source>
        <translation>lay the picture (or the part --rect gives) over as many sheets as its print size needs, as one NAME.pdf whose first page is an overview; --overlap 10mm makes neighbouring sheets overlap</translation>
    </message>
    <message>
        <source>--pages：每张纸加裁切标记、套准标记和纸张编号</source>
        <translation>--pages: crop marks, registration marks and the sheet&apos;s number on every sheet</translation>
    </message>
    <message>
        <source>--pages：每英寸打印多少个像素（默认为图片自己的 DPI，没有时 150）</source>
        <translation>--pages: picture pixels per printed inch (default: the picture&apos;s own DPI, else 150)</translation>
    </message>
    <message>
        <source>--%1 不能与 --pages 一起使用</source>
        <translation>--%1 cannot be used with --pages</translation>
    </message>
    <message>
        <source>--pages %1：应为 A4、A3 或 Letter，可加 ,landscape</source>
        <translation>--pages %1: expected A4, A3 or Letter, optionally followed by ,landscape</translation>
    </message>
    <message>
        <source>--overlap %1：与 --pages 一起时应为 0 到 100 毫米，如 10mm</source>
        <translation>--overlap %1: with --pages, expected 0 to 100 millimetres, such as 10mm</translation>
    </message>
    <message>
        <source>--dpi %1：应为 10 到 10000</source>
        <translation>--dpi %1: expected 10 to 10000</translation>
    </message>
    <message>
        <source>--pages 只能与一个 --rect X,Y,W,H 一起使用（要打印的部分）</source>
        <translation>--pages takes at most one --rect X,Y,W,H (the part to print)</translation>
    </message>
    <message>
        <source>--name %1：PDF 的名称不能为空，不能含 /，字段只能用 {stem}</source>
        <translation>--name %1: a PDF&apos;s name cannot be empty or hold /, and {stem} is its only field</translation>
    </message>
    <message>
        <source>几张图片各写一个 PDF 时，--name 须含 {stem}</source>
        <translation>With one PDF for each of several pictures, --name must hold {stem}</translation>
    </message>
    <message>
        <source>--%1 只能与 --pages 一起使用</source>
        <translation>--%1 can only be used with --pages</translation>
    </message>
    <message>
        <source>每个图层按列出的比例各写一份（0 到 1，如 1,0.5），从原尺寸的图层按面积平均缩小；文件名中的 {scale} 为 @2x 式的倍数（相对最小的比例），没有时自动加在末尾</source>
        <translation>write every layer once at each listed scale (0 to 1, such as 1,0.5), reduced from the full-size layer by area averaging; {scale} in the name is the @2x-style multiple of the smallest scale, added at the end when missing</translation>
    </message>
    <message>
        <source>把大于 W × H 的图层按比例缩小到其中（不放大）</source>
        <translation>reduce layers larger than W × H to fit inside it, keeping their proportions (never enlarged)</translation>
    </message>
    <message>
        <source>--scale 和 --max-size 只能选用一种</source>
        <translation>Use either --scale or --max-size, not both</translation>
    </message>
    <message>
        <source>--scale 和 --max-size 不能与 --detect 一起使用</source>
        <translation>--scale and --max-size cannot be used with --detect</translation>
    </message>
    <message>
        <source>--scale %1：应为逗号分开的比例，每个大于 0、不大于 1，如 1,0.5</source>
        <translation>--scale %1: expected scales separated by commas, each above 0 and at most 1, such as 1,0.5</translation>
    </message>
    <message>
        <source>--max-size %1：应为 WxH，例如 1920x1080</source>
        <translation>--max-size %1: expected WxH, such as 1920x1080</translation>
    </message>
    <message>
        <source>
缩放副本和打印：
  korvel-cut --grid 3x3 --scale 1,0.5 -n &apos;tile{n}{scale}&apos; photo.jpg
      每块写两份：tile0@2x.jpg（原尺寸）和 tile0@1x.jpg（一半），按面积平均缩小
  korvel-cut --pages A4,landscape --overlap 10mm --marks -o print poster.jpg
      print/poster.pdf：第一页是总览，其后每页一张纸，带裁切和套准标记
</source>
        <translation>
Scaled copies and printing:
  korvel-cut --grid 3x3 --scale 1,0.5 -n &apos;tile{n}{scale}&apos; photo.jpg
      two copies of each tile: tile0@2x.jpg (full size) and tile0@1x.jpg (half), reduced by area averaging
  korvel-cut --pages A4,landscape --overlap 10mm --marks -o print poster.jpg
      print/poster.pdf: an overview first, then one page per sheet with crop and registration marks
</translation>
    </message>
    <message>
        <source>把所有图片按给出的顺序拼成一张长图再切：v 上下相接，h 左右相接；PICTURE 也可以是文件夹（其中的图片按名称排序）或每行一个文件名的列表文件（.txt）；从不把整张长图放进内存</source>
        <translation>cut all the pictures, in the order given, as one long picture: v one below the other, h side by side; a PICTURE may also be a folder (its pictures sorted by name) or a list file (.txt) of one file name a line; the long picture is never held whole in memory</translation>
    </message>
    <message>
        <source>拼接：图片的宽（h 时为高）不同就报错，不补底色</source>
        <translation>joining: refuse pictures of different widths (heights with h) instead of filling in the background</translation>
    </message>
    <message>
        <source>拼接：较窄的图片居中或靠左（h 时靠上）放在 --background 的底色上（默认 center）</source>
        <translation>joining: narrower pictures sit centred or at the left (the top with h) on the --background colour (default center)</translation>
    </message>
    <message>
        <source>--join %1：应为 v（上下相接）或 h（左右相接）</source>
        <translation>--join %1: expected v (one below the other) or h (side by side)</translation>
    </message>
    <message>
        <source>--align %1：应为 center 或 left</source>
        <translation>--align %1: expected center or left</translation>
    </message>
    <message>
        <source>--%1 只能与 --join 一起使用</source>
        <translation>--%1 can only be used with --join</translation>
    </message>
    <message>
        <source>JPEG：图层左上角在原图的 JPEG 块网格上且原图未转向时直接复制块，不重新编码；auto 其余重新编码，require 有一个做不到就不写任何文件（默认 off）。--pyramid：最深一级的图块都在块上时（--overlap 0，--tile 为块大小的整数倍）复制它们。WebP：auto 或 require 写无损 WebP</source>
        <translation>JPEG: when a layer&apos;s top left corner lies on the original&apos;s JPEG block grid and the original is not turned, copy the blocks without re-encoding; auto re-encodes the rest, require writes no file if one layer cannot be copied (default off). --pyramid: the deepest level&apos;s tiles are copied when all of them lie on the blocks (--overlap 0, --tile a multiple of the block size). WebP: auto or require write lossless WebP</translation>
    </message>
    <message>
        <source>
金字塔：
  korvel-cut --pyramid deepzoom --tile 256x256 --overlap 1 -o zoom huge.jpg
      写出 zoom/huge.dzi、zoom/huge_files/ 和 zoom/huge.html（在浏览器中直接打开，不需要服务器）
  korvel-cut --pyramid iiif -o iiif huge.jpg
      IIIF 静态图块（level 0）和 iiif/info.json；图片只读一遍，内存与图片的高度无关
  korvel-cut --pyramid deepzoom --tile 256x256 --overlap 0 --lossless auto -o zoom huge.jpg
      最深一级的图块直接复制原图的 JPEG 块，不重新编码；较小的各级照常编码
</source>
        <translation>
Pyramids:
  korvel-cut --pyramid deepzoom --tile 256x256 --overlap 1 -o zoom huge.jpg
      writes zoom/huge.dzi, zoom/huge_files/ and zoom/huge.html (open it straight in a browser, no server needed)
  korvel-cut --pyramid iiif -o iiif huge.jpg
      IIIF static tiles (level 0) and iiif/info.json; the picture is read once, memory does not grow with its height
  korvel-cut --pyramid deepzoom --tile 256x256 --overlap 0 --lossless auto -o zoom huge.jpg
      the deepest level&apos;s tiles are the original&apos;s JPEG blocks, copied without re-encoding; the smaller levels are encoded as ever
</translation>
    </message>
    <message>
        <source>--trim：内容四周留下的像素，不超出原图层（默认 0）</source>
        <translation>--trim: pixels kept around the content, never past the layer (default 0)</translation>
    </message>
    <message>
        <source>--%1 只能与 --trim 一起使用</source>
        <translation>--%1 only goes with --trim</translation>
    </message>
    <message>
        <source>--trim-pad %1：应为 0 到 100000 的像素数</source>
        <translation>--trim-pad %1: expected 0 to 100000 pixels</translation>
    </message>
    <message>
        <source>--trim-tolerance %1：应为 0 到 255</source>
        <translation>--trim-tolerance %1: expected 0 to 255</translation>
    </message>
    <message>
        <source>每个图层裁掉四周完全透明的部分（没有透明像素的图片裁掉与 --background 底色相近的部分）；清单记下裁剪后的矩形和它在原图层中的偏移；裁完什么也不剩的图层不写，并报告</source>
        <translation>trim each layer&apos;s fully transparent edges (a picture without transparent pixels loses the edges close to the --background colour); the manifest records the trimmed rectangle and its offset in the layer; a layer with nothing left is not written, and is named</translation>
    </message>
    <message>
        <source>--trim：没有透明像素的图片中，每个通道与底色最多相差多少仍算底色（默认 8）</source>
        <translation>--trim: in a picture without transparent pixels, how far each channel may be from the background colour and still count as background (default 8)</translation>
    </message>
    <message>
        <source>--edge pad 补足部分的颜色（有透明的图片写成 PNG 或 WebP 时补足部分是透明的；transparent 让不透明的图片也这样），也是透明像素在 JPEG 文件中铺上的底色（PNG 和 WebP 保留透明），如 white、black、transparent 或 #RRGGBB（默认 white）</source>
        <translation>colour of what --edge pad adds (clear in PNG and WebP tiles of a picture with transparency; transparent makes it clear for any picture), also what transparent pixels are laid on in JPEG files (PNG and WebP keep transparency), e.g. white, black, transparent or #RRGGBB (default white)</translation>
    </message>
</context>
<context>
    <name>CutRunner</name>
    <message>
        <source>内存不足，已停止（写出的文件都是完整的）</source>
        <translation>Not enough memory; stopped (every file written is complete)</translation>
    </message>
    <message>
        <source>警告：%1：%2</source>
        <translation>Warning: %1: %2</translation>
    </message>
    <message>
        <source>无法读取图片 %1：%2</source>
        <translation>Cannot read the picture %1: %2</translation>
    </message>
    <message>
        <source>%1 中没有找到可切的图层，没有写它的文件</source>
        <translation>No layers to cut found in %1; none of its files were written</translation>
    </message>
    <message>
        <source>%1 只有 %2 × %3 像素，切不成 %4x%5 块，没有写它的文件</source>
        <translation>%1 has only %2 × %3 pixels and cannot be cut into %4x%5 tiles; none of its files were written</translation>
    </message>
    <message numerus="yes">
        <source>%1：%2 个块太多（最多 %3 个，序号须在范围内），没有写它的文件</source>
        <translation>
            <numerusform>%1: %2 tile is too many (at most %3, and the numbers must stay in range); none of its files were written</numerusform>
            <numerusform>%1: %2 tiles are too many (at most %3, and the numbers must stay in range); none of its files were written</numerusform>
        </translation>
    </message>
    <message>
        <source>没有写任何文件</source>
        <translation>No file was written</translation>
    </message>
    <message>
        <source>；几张图片一起切时，请在 --name 中用 {stem} 区分，例如 --name &apos;{stem}_&apos;</source>
        <translation>; when cutting several pictures at once, tell them apart with {stem} in --name, such as --name &apos;{stem}_&apos;</translation>
    </message>
    <message>
        <source>%1：不是可读的 JPEG 图片</source>
        <translation>%1: not a readable JPEG picture</translation>
    </message>
    <message>
        <source>  ……另有 %1 个</source>
        <translation>  … and %1 more</translation>
    </message>
    <message>
        <source>保存文件夹 %1 不是文件夹，没有写任何文件</source>
        <translation>The save folder %1 is not a folder; no file was written</translation>
    </message>
    <message>
        <source>创建文件夹%1失败（只创建一级，上级文件夹须已存在），没有写任何文件</source>
        <translation>Cannot create the folder %1 (only one level is created; the folder above must exist); no file was written</translation>
    </message>
    <message>
        <source>没有写出 %1：%2</source>
        <translation>%1 was not written: %2</translation>
    </message>
    <message>
        <source>警告：图片 %1 在像素数据之后损坏：%2；各图层已写出</source>
        <translation>Warning: the picture %1 is damaged after its pixel data: %2; every layer was written</translation>
    </message>
    <message numerus="yes">
        <source>已中断：写出 %n 个文件，未完成的没有留下</source>
        <translation>
            <numerusform>Interrupted: %n file written; nothing unfinished was left behind</numerusform>
            <numerusform>Interrupted: %n files written; nothing unfinished was left behind</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>korvel-cut: 写出 %n 个文件</source>
        <translation>
            <numerusform>korvel-cut: %n file written</numerusform>
            <numerusform>korvel-cut: %n files written</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 处失败</source>
        <translation>
            <numerusform>, %n failure</numerusform>
            <numerusform>, %n failures</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1：起始序号 %2 加上 %n 个图层超出序号范围，没有写它的文件</source>
        <translation>
            <numerusform>%1: the start number %2 plus %n layer goes past the highest number; none of its files were written</numerusform>
            <numerusform>%1: the start number %2 plus %n layers goes past the highest number; none of its files were written</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1：找到 %n 个图层</source>
        <translation>
            <numerusform>%1: %n layer found</numerusform>
            <numerusform>%1: %n layers found</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>--lossless require：%n 个图层不能无损切割，没有写任何文件（--lossless auto 让这些图层重新编码）：</source>
        <translation>
            <numerusform>--lossless require: %n layer cannot be cut losslessly; no file was written (--lossless auto re-encodes this layer):</numerusform>
            <numerusform>--lossless require: %n layers cannot be cut losslessly; no file was written (--lossless auto re-encodes these layers):</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件已存在，没有写任何文件（--overwrite 替换它们，--skip-existing 保留它们）：</source>
        <translation>
            <numerusform>%n file already exists; no file was written (--overwrite replaces it, --skip-existing keeps it):</numerusform>
            <numerusform>%n files already exist; no file was written (--overwrite replaces them, --skip-existing keeps them):</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>图片 %1 已损坏：%2；%n 个图层没有写出</source>
        <translation>
            <numerusform>The picture %1 is damaged: %2; %n layer was not written</numerusform>
            <numerusform>The picture %1 is damaged: %2; %n layers were not written</numerusform>
        </translation>
    </message>
    <message>
        <source>是指向不存在的 %1 的链接</source>
        <translation>a link to %1, which does not exist</translation>
    </message>
    <message>
        <source>是指向 %1 的链接</source>
        <translation>a link to %1</translation>
    </message>
    <message>
        <source>是文件夹</source>
        <translation>a folder</translation>
    </message>
    <message>
        <source>是管道、设备或套接字</source>
        <translation>a pipe, device or socket</translation>
    </message>
    <message numerus="yes">
        <source>%n 个图层的文件名是链接，不能当作以前写出的文件保留，没有写任何文件（--overwrite 替换链接本身）：</source>
        <translation>
            <numerusform>%n layer&apos;s file name is a link, not a file an earlier run wrote; no file written (--overwrite replaces the link itself):</numerusform>
            <numerusform>%n layers&apos; file names are links, not files an earlier run wrote; no file written (--overwrite replaces the links themselves):</numerusform>
        </translation>
    </message>
    <message>
        <source>%1（文件名 %2 字节，路径 %3 字节）</source>
        <translation>%1 (name %2 bytes, path %3 bytes)</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件名太长（文件名最多 %1 字节，路径最多 %2 字节），没有写任何文件：</source>
        <translation>
            <numerusform>%n file name too long (names take at most %1 bytes, paths %2); no file written:</numerusform>
            <numerusform>%n file names too long (names take at most %1 bytes, paths %2); no file written:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>删除了 %n 个中断的运行留下的临时文件</source>
        <translation>
            <numerusform>removed %n temporary file an interrupted run left</numerusform>
            <numerusform>removed %n temporary files an interrupted run left</numerusform>
        </translation>
    </message>
    <message>
        <source>保存文件夹 %1 已不存在（运行中被删除了？），停止：其余图片没有切割</source>
        <translation>the folder %1 is gone (removed during the run?); stopped, the remaining pictures were not cut</translation>
    </message>
    <message>
        <source>创建文件夹%1失败：%2，没有写任何文件</source>
        <translation>Cannot create the folder %1: %2; no file was written</translation>
    </message>
    <message>
        <source>无法在保存文件夹 %1 中写入文件：%2，没有写任何文件</source>
        <translation>cannot write files into the folder %1: %2; no file written</translation>
    </message>
    <message numerus="yes">
        <source>保存文件夹 %1 已不存在（运行中被删除了？）：%n 个文件没有写出</source>
        <translation>
            <numerusform>the folder %1 is gone (removed during the run?): %n file not written</numerusform>
            <numerusform>the folder %1 is gone (removed during the run?): %n files not written</numerusform>
        </translation>
    </message>
    <message>
        <source>%1（%2 × %3 像素）：%4，没有写它的文件</source>
        <translation>%1 (%2 × %3 pixels): %4; none of its files were written</translation>
    </message>
    <message numerus="yes">
        <source>%1：跳过 %n 个空白块</source>
        <translation>
            <numerusform>%1: skipped %n blank tile</numerusform>
            <numerusform>%1: skipped %n blank tiles</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 的图层 %2（%3）：%4</source>
        <translation>%1, layer %2 (%3): %4</translation>
    </message>
    <message>
        <source>%1 的图层 %2（%3）完全在图片（%4 × %5）之外，没有写 %6</source>
        <translation>%1, layer %2 (%3) is entirely outside the picture (%4 × %5); %6 was not written</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件已存在，没有写任何文件（--overwrite 替换它们）：</source>
        <translation>
            <numerusform>%n file exists; nothing was written (--overwrite replaces it):</numerusform>
            <numerusform>%n files exist; nothing was written (--overwrite replaces them):</numerusform>
        </translation>
    </message>
    <message>
        <source>没有写完 %1 的金字塔：%2</source>
        <translation>The pyramid of %1 was not finished: %2</translation>
    </message>
    <message numerus="yes">
        <source>%1：%n 页</source>
        <translation>
            <numerusform>%1: %n page</numerusform>
            <numerusform>%1: %n pages</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1：最深一级有 %n 个图块重新编码，没有无损复制（%2）</source>
        <translation>
            <numerusform>%1: %n tile of the deepest level re-encoded, not copied (%2)</numerusform>
            <numerusform>%1: %n tiles of the deepest level re-encoded, not copied (%2)</numerusform>
        </translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message numerus="yes">
        <source>--lossless require：%n 个金字塔的最深一级不能无损复制，没有写任何文件（无损复制要 --overlap 0、--tile 为 JPEG 块大小的整数倍；--lossless auto 让它们重新编码）：</source>
        <translation>
            <numerusform>--lossless require: the deepest level of %n pyramid cannot be copied losslessly; no file was written (copies need --overlap 0 and --tile a multiple of the JPEG block size; --lossless auto re-encodes them):</numerusform>
            <numerusform>--lossless require: the deepest level of %n pyramids cannot be copied losslessly; no file was written (copies need --overlap 0 and --tile a multiple of the JPEG block size; --lossless auto re-encodes them):</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1：%n 个图层裁剪后什么也不剩（全透明或全是底色），没有写出：</source>
        <translation>
            <numerusform>%1: %n layer has nothing left after trimming (all transparent or background) and was not written:</numerusform>
            <numerusform>%1: %n layers have nothing left after trimming (all transparent or background) and were not written:</numerusform>
        </translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>DetailSource</name>
    <message>
        <source>内存不足，无法读取图片的细节</source>
        <translation>Not enough memory to read the picture&apos;s detail</translation>
    </message>
    <message>
        <source>JPEG 文件不完整（数据提前结束）</source>
        <translation>The JPEG file is incomplete (the data ends early)</translation>
    </message>
</context>
<context>
    <name>DetectCommand</name>
    <message>
        <source>内存不足，有的照片没能转正，已按原样加入。</source>
        <translation>Not enough memory: some photos could not be turned upright and were added as they are.</translation>
    </message>
    <message>
        <source>拼接打开的图片不会整个读入内存，不能自动检测。
要在空白处切开，请用 korvel-cut --join v --detect bands。</source>
        <translation>A joined picture is never read into memory whole, so it cannot be detected on.
To cut it at its blank bands, use korvel-cut --join v --detect bands.</translation>
    </message>
</context>
<context>
    <name>DialogExportUi</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在保存切割图片：%1 / %2</source>
        <translation>Saving cut pictures: %1 / %2</translation>
    </message>
</context>
<context>
    <name>ExportPlan</name>
    <message numerus="yes">
        <source>……共 %n 处重名</source>
        <translation>
            <numerusform>… %n name clash in all</numerusform>
            <numerusform>… %n name clashes in all</numerusform>
        </translation>
    </message>
    <message>
        <source>两个图层的文件名相同，没有保存任何文件：</source>
        <translation>Two layers would get the same file name; no files were saved:</translation>
    </message>
    <message>
        <source>%1 的图层 %2 会写到图片 %3 本身</source>
        <translation>Layer %2 of %1 would be written over the picture %3 itself</translation>
    </message>
    <message>
        <source>%1 的图层 %2 和 %3 的图层 %4 都会写到 %5</source>
        <translation>Layer %2 of %1 and layer %4 of %3 would both be written to %5</translation>
    </message>
    <message>
        <source>图层 %1 的名称“%2”不能用作文件名：%3
没有保存任何文件。</source>
        <translation>The name &quot;%2&quot; of layer %1 cannot be used in a file name: %3
No files were saved.</translation>
    </message>
    <message>
        <source>图层 %1 和图层 %2 都会写到 %3</source>
        <translation>Layers %1 and %2 would both be written to %3</translation>
    </message>
</context>
<context>
    <name>ExportRun</name>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <source>
……另有 %1 个</source>
        <translation>
… and %1 more</translation>
    </message>
    <message>
        <source>保存完毕</source>
        <translation>Saving finished</translation>
    </message>
    <message>
        <source>请选择您要切割的区域！</source>
        <translation>Please select the areas you want to cut!</translation>
    </message>
    <message>
        <source>文件%1已存在,是否替换？</source>
        <translation>The file %1 already exists. Replace it?</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件保存失败：</source>
        <translation>
            <numerusform>%n file was not saved:</numerusform>
            <numerusform>%n files were not saved:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已取消。已保存 %n 个文件，没有留下不完整的文件。</source>
        <translation>
            <numerusform>Cancelled. %n file saved; no incomplete file was left behind.</numerusform>
            <numerusform>Cancelled. %n files saved; no incomplete file was left behind.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>起始数字 %1 加上 %n 个图层超出了最大序号 %2。
没有保存任何文件。</source>
        <translation>
            <numerusform>The start number %1 plus %n layer goes past the highest number, %2.
No file was saved.</numerusform>
            <numerusform>The start number %1 plus %n layers goes past the highest number, %2.
No file was saved.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>内存不足，导出没有完成。
已保存 %n 个文件。</source>
        <translation>
            <numerusform>Not enough memory; the export did not finish.
%n file saved.</numerusform>
            <numerusform>Not enough memory; the export did not finish.
%n files saved.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>
%n 个图层裁剪后什么也不剩，没有写出：</source>
        <translation>
            <numerusform>
%n layer had nothing left after trimming and was not written:</numerusform>
            <numerusform>
%n layers had nothing left after trimming and were not written:</numerusform>
        </translation>
    </message>
    <message>
        <source>
图层按 8 位写出：%1</source>
        <translation>
The layers were written at 8 bits: %1</translation>
    </message>
    <message>
        <source>拼接的图片在打开后改变了</source>
        <translation>The joined pictures changed after they were opened</translation>
    </message>
</context>
<context>
    <name>FramedEncoder</name>
    <message>
        <source>图层的大小不对</source>
        <translation>The layer&apos;s size does not match</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Out of memory</translation>
    </message>
</context>
<context>
    <name>FullDepthParts</name>
    <message>
        <source>图片文件在打开后被改动了</source>
        <translation>The picture file changed after it was opened</translation>
    </message>
    <message>
        <source>图片在打开后被改动了（%1 × %2 像素，先前是 %3 × %4）</source>
        <translation>The picture changed after it was opened (%1 × %2 pixels, was %3 × %4)</translation>
    </message>
    <message>
        <source>图片数据不完整（数据提前结束）</source>
        <translation>The picture data is incomplete (it ends early)</translation>
    </message>
    <message>
        <source>内存不足，无法按原有位深读取图片</source>
        <translation>Not enough memory to read the picture at its own depth</translation>
    </message>
</context>
<context>
    <name>GridDivision</name>
    <message>
        <source>没有可分的区域</source>
        <translation>There is no area to divide</translation>
    </message>
    <message>
        <source>边距 %1 像素太大，没有留下可分的部分</source>
        <translation>A margin of %1 pixels is too large; nothing is left to divide</translation>
    </message>
    <message>
        <source>块的宽和高至少为 1 像素</source>
        <translation>Tiles must be at least 1 pixel wide and high</translation>
    </message>
    <message>
        <source>列数和行数至少为 1</source>
        <translation>There must be at least 1 column and 1 row</translation>
    </message>
    <message numerus="yes">
        <source>宽 %1 像素分不成 %n 列</source>
        <translation>
            <numerusform>A width of %1 pixels cannot be divided into %n column</numerusform>
            <numerusform>A width of %1 pixels cannot be divided into %n columns</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>高 %1 像素分不成 %n 行</source>
        <translation>
            <numerusform>A height of %1 pixels cannot be divided into %n row</numerusform>
            <numerusform>A height of %1 pixels cannot be divided into %n rows</numerusform>
        </translation>
    </message>
    <message>
        <source>重叠 %1 像素须小于块的宽和高</source>
        <translation>An overlap of %1 pixels must be smaller than the tile&apos;s width and height</translation>
    </message>
    <message numerus="yes">
        <source>宽 %1 像素分成 %n 列时容不下 %2 像素的重叠</source>
        <translation>
            <numerusform>A width of %1 pixels in %n column has no room for an overlap of %2 pixels</numerusform>
            <numerusform>A width of %1 pixels in %n columns has no room for an overlap of %2 pixels</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>高 %1 像素分成 %n 行时容不下 %2 像素的重叠</source>
        <translation>
            <numerusform>A height of %1 pixels in %n row has no room for an overlap of %2 pixels</numerusform>
            <numerusform>A height of %1 pixels in %n rows has no room for an overlap of %2 pixels</numerusform>
        </translation>
    </message>
    <message>
        <source>间距、边距和重叠不能为负数</source>
        <translation>Gutter, margin and overlap cannot be negative</translation>
    </message>
    <message>
        <source>间距和重叠只能选用一种</source>
        <translation>Use either a gutter or an overlap, not both</translation>
    </message>
    <message>
        <source>重叠须小于 100%</source>
        <translation>The overlap must be below 100%</translation>
    </message>
</context>
<context>
    <name>JoinCommand</name>
    <message>
        <source>用法：korvel-join [选项] MANIFEST PICTURE
把 korvel-cut --manifest 记下的文件拼回原图，写入 PICTURE：
  .png  像素不变（PNG 文件给出原图的像素，JPEG 文件给出它们解码后的像素）
  .jpg  JPEG 块不变（无损切出的 JPEG 文件拼回原图的块，不重新编码）
拼回之前核对每个文件的 SHA-256，并检查它们拼满原图、没有空缺。
PICTURE 只在完整写出后才出现；已存在时不替换，除非给出 --overwrite。

选项：
  --overwrite      替换已存在的 PICTURE
  --source NAME    清单中有几张原图时，拼回名为 NAME 的那张
  -h, --help       显示此帮助
  --version        显示版本

退出状态：0 已写出；1 文件与清单不符或无法拼回；2 用法错误或清单无法读取。
</source>
        <translation>Usage: korvel-join [options] MANIFEST PICTURE
Joins the files that korvel-cut --manifest listed back into their source and writes PICTURE:
  .png  the same pixels (PNG files give the source&apos;s pixels, JPEG files what they decode to)
  .jpg  the same JPEG blocks (losslessly cut JPEG files give the source&apos;s blocks back, not re-encoded)
Before joining, every file&apos;s SHA-256 is checked, and that the files cover the source without a gap.
PICTURE appears only once it is written whole; an existing one is not replaced unless --overwrite is given.

Options:
  --overwrite      replace an existing PICTURE
  --source NAME    when the manifest lists several sources, join the one named NAME
  -h, --help       show this help
  --version        show the version

Exit status: 0 written; 1 the files do not match the manifest or cannot be joined; 2 wrong usage or a manifest that cannot be read.
</translation>
    </message>
    <message>
        <source>用 korvel-join --help 查看用法</source>
        <translation>See korvel-join --help for usage</translation>
    </message>
    <message>
        <source>--source 只能给一次</source>
        <translation>--source can be given only once</translation>
    </message>
    <message>
        <source>需要两个参数：清单（manifest.json）和要写出的图片</source>
        <translation>Two arguments are needed: the manifest (manifest.json) and the picture to write</translation>
    </message>
</context>
<context>
    <name>JpegBlockCutter</name>
    <message>
        <source>内存不足，无法无损切割</source>
        <translation>not enough memory to cut losslessly</translation>
    </message>
    <message>
        <source>图层未对齐 JPEG 块或不在图片之内，无法无损切割</source>
        <translation>the layer is not aligned to the JPEG blocks or is outside the picture; it cannot be cut losslessly</translation>
    </message>
    <message>
        <source>无法启动编码线程</source>
        <translation>cannot start the encoding thread</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>图片数据不完整</source>
        <translation>the picture data is incomplete</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>图层的 DCT 系数超出基线 JPEG 的范围，无法无损切割（图片可能已损坏）</source>
        <translation>the layer&apos;s DCT values are beyond what a baseline JPEG holds, so it cannot be cut losslessly (the picture may be damaged)</translation>
    </message>
</context>
<context>
    <name>JpegBlockGrid</name>
    <message>
        <source>原图不是 JPEG 图片</source>
        <translation>the original is not a JPEG picture</translation>
    </message>
    <message>
        <source>原图带 EXIF 方向标记（显示时需转正），只能重新编码</source>
        <translation>the original has an EXIF orientation (it is turned upright for display), so it must be re-encoded</translation>
    </message>
    <message>
        <source>图层不在图片之内</source>
        <translation>the layer is not inside the picture</translation>
    </message>
    <message>
        <source>左边 x=%1 不是 %2 的倍数</source>
        <translation>left edge x=%1 is not a multiple of %2</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>上边 y=%1 不是 %2 的倍数</source>
        <translation>top edge y=%1 is not a multiple of %2</translation>
    </message>
    <message>
        <source>未对齐 JPEG 块（%1）</source>
        <translation>not aligned to the JPEG blocks (%1)</translation>
    </message>
</context>
<context>
    <name>JpegDecoder</name>
    <message>
        <source>JPEG 文件已损坏：扫描段过多</source>
        <translation>The JPEG file is damaged: too many scans</translation>
    </message>
    <message>
        <source>JPEG 文件已损坏：扫描段要做的解码工作远超文件数据所能支撑的</source>
        <translation>The JPEG file is damaged: its scans ask for far more decoding work than its data can hold</translation>
    </message>
    <message>
        <source>内存不足，无法打开这张 JPEG 图片（或文件声称的尺寸与数据不符）</source>
        <translation>Not enough memory to open this JPEG picture (or the size the file claims does not match its data)</translation>
    </message>
    <message>
        <source>JPEG 文件不完整（数据提前结束）</source>
        <translation>The JPEG file is incomplete (the data ends early)</translation>
    </message>
    <message>
        <source>JPEG 文件已损坏：%1</source>
        <translation>The JPEG file is damaged: %1</translation>
    </message>
    <message>
        <source>JPEG 解码未开始</source>
        <translation>JPEG decoding has not started</translation>
    </message>
    <message>
        <source>JPEG 文件不含图像</source>
        <translation>The JPEG file holds no picture</translation>
    </message>
    <message>
        <source>JPEG 文件已损坏：声称 %1 × %2 像素，但数据只有 %3 字节</source>
        <translation>The JPEG file is damaged: it claims %1 × %2 pixels, but has only %3 bytes of data</translation>
    </message>
    <message>
        <source>无法打开文件：%1</source>
        <translation>Cannot open the file: %1</translation>
    </message>
    <message>
        <source>JPEG 数据为空</source>
        <translation>The JPEG data is empty</translation>
    </message>
    <message>
        <source>JPEG 文件未打开</source>
        <translation>The JPEG file is not open</translation>
    </message>
    <message>
        <source>缩小倍数只能是 1、2、4 或 8</source>
        <translation>The reduction can only be 1, 2, 4 or 8</translation>
    </message>
    <message>
        <source>JPEG 文件已损坏：声称 %1 × %2 像素，但数据不足以构成这样的图片</source>
        <translation>The JPEG file is damaged: it claims %1 × %2 pixels, but its data is too short for such a picture</translation>
    </message>
    <message>
        <source>JPEG 解码未读完全部行</source>
        <translation>JPEG decoding did not read every row</translation>
    </message>
    <message>
        <source>JPEG 文件中途更换了量化表，无法无损切割</source>
        <translation>The JPEG file changes its quantization tables midway; it cannot be cut losslessly</translation>
    </message>
    <message numerus="yes">
        <source>不支持的 JPEG 颜色空间（%n 个分量）</source>
        <translation>
            <numerusform>Unsupported JPEG colour space (%n component)</numerusform>
            <numerusform>Unsupported JPEG colour space (%n components)</numerusform>
        </translation>
    </message>
    <message>
        <source>不支持这种 JPEG 图片：%1</source>
        <translation>this kind of JPEG picture is not supported: %1</translation>
    </message>
    <message>
        <source>不支持这种 JPEG 图片：各分量的采样比例不成整数倍</source>
        <translation>this kind of JPEG picture is not supported: its components are sampled at ratios that are not whole multiples</translation>
    </message>
</context>
<context>
    <name>JpegEncoder</name>
    <message>
        <source>内存不足，无法编码图片</source>
        <translation>Not enough memory to encode the picture</translation>
    </message>
    <message>
        <source>JPEG 编码失败：%1</source>
        <translation>JPEG encoding failed: %1</translation>
    </message>
    <message>
        <source>无法保存 %1 × %2 的图片：JPEG 每边只能是 1 到 %3 像素</source>
        <translation>Cannot save a %1 × %2 picture: each side of a JPEG must be 1 to %3 pixels</translation>
    </message>
    <message>
        <source>JPEG 编码未开始</source>
        <translation>JPEG encoding has not started</translation>
    </message>
    <message>
        <source>JPEG 编码：行数超出图片高度</source>
        <translation>JPEG encoding: more rows than the picture is high</translation>
    </message>
    <message>
        <source>JPEG 编码：图层超出原图的块</source>
        <translation>JPEG encoding: the layer reaches past the original&apos;s blocks</translation>
    </message>
    <message numerus="yes">
        <source>JPEG 编码：还缺 %n 行 MCU</source>
        <translation>
            <numerusform>JPEG encoding: %n MCU row is missing</numerusform>
            <numerusform>JPEG encoding: %n MCU rows are missing</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>JPEG 编码：只写了 %n 行，图片有 %1 行</source>
        <translation>
            <numerusform>JPEG encoding: only %n row of the picture&apos;s %1 was written</numerusform>
            <numerusform>JPEG encoding: only %n rows of the picture&apos;s %1 were written</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>JpegRowSource</name>
    <message>
        <source>JPEG 文件不完整（数据提前结束）</source>
        <translation>The JPEG file is incomplete (the data ends early)</translation>
    </message>
</context>
<context>
    <name>KorvelMessageBox</name>
    <message>
        <source>内存不足，这一步没有完成，图像保持原样。</source>
        <translation>Not enough memory: this step did not finish, and the picture is unchanged.</translation>
    </message>
</context>
<context>
    <name>LayerName</name>
    <message>
        <source>图层名称不能含 /、\ 或 ..</source>
        <translation>A layer name cannot contain /, \ or ..</translation>
    </message>
    <message>
        <source>图层名称不能含控制字符</source>
        <translation>A layer name cannot contain control characters</translation>
    </message>
    <message>
        <source>图层名称最长 %1 个字符</source>
        <translation>A layer name has at most %1 characters</translation>
    </message>
</context>
<context>
    <name>LayerNameEditor</name>
    <message>
        <source>图层名称</source>
        <translation>Layer name</translation>
    </message>
</context>
<context>
    <name>LayerOutput</name>
    <message>
        <source>无损</source>
        <translation>lossless</translation>
    </message>
    <message>
        <source>有损</source>
        <translation>lossy</translation>
    </message>
</context>
<context>
    <name>LayersFile</name>
    <message>
        <source>无法读取图层文件 %1：%2</source>
        <translation>Cannot read the layers file %1: %2</translation>
    </message>
    <message>
        <source>图层文件 %1：%2</source>
        <translation>Layers file %1: %2</translation>
    </message>
    <message>
        <source>不是有效的 JSON（第 %1 字节：%2）</source>
        <translation>not valid JSON (at byte %1: %2)</translation>
    </message>
    <message>
        <source>缺少图层列表 &quot;layers&quot;</source>
        <translation>the layer list &quot;layers&quot; is missing</translation>
    </message>
    <message>
        <source>&quot;units&quot; 应为 &quot;pixel&quot; 或 &quot;fraction&quot;</source>
        <translation>&quot;units&quot; must be &quot;pixel&quot; or &quot;fraction&quot;</translation>
    </message>
    <message>
        <source>&quot;style&quot; 应为 {&quot;kind&quot;: &quot;free&quot;、&quot;ratio&quot; 或 &quot;fixed&quot;, &quot;w&quot;: 正整数, &quot;h&quot;: 正整数}</source>
        <translation>&quot;style&quot; must be {&quot;kind&quot;: &quot;free&quot;, &quot;ratio&quot; or &quot;fixed&quot;, &quot;w&quot;: positive integer, &quot;h&quot;: positive integer}</translation>
    </message>
    <message>
        <source>&quot;%1&quot; 应为字符串</source>
        <translation>&quot;%1&quot; must be a string</translation>
    </message>
    <message>
        <source>&quot;name&quot; 不能含 /、\ 或 ..：文件只写在保存文件夹中</source>
        <translation>&quot;name&quot; cannot contain /, \ or ..: files are written only into the save folder</translation>
    </message>
    <message>
        <source>&quot;start&quot; 应为整数</source>
        <translation>&quot;start&quot; must be an integer</translation>
    </message>
    <message>
        <source>&quot;digits&quot; 应为 1 到 4</source>
        <translation>&quot;digits&quot; must be 1 to 4</translation>
    </message>
    <message>
        <source>未知的设置 &quot;%1&quot;</source>
        <translation>unknown setting &quot;%1&quot;</translation>
    </message>
    <message>
        <source>图层列表为空</source>
        <translation>the layer list is empty</translation>
    </message>
    <message>
        <source>第 %1 个图层不是 [x, y, w, h]（整数，w、h 至少为 1）</source>
        <translation>layer %1 is not [x, y, w, h] (integers, w and h at least 1)</translation>
    </message>
    <message>
        <source>第 %1 个图层不是 [x, y, w, h]（图片宽高的比例，w、h 大于 0）</source>
        <translation>layer %1 is not [x, y, w, h] (fractions of the picture&apos;s width and height, w and h above 0)</translation>
    </message>
    <message>
        <source>无法写入布局文件 %1：%2</source>
        <translation>Cannot write the layout file %1: %2</translation>
    </message>
    <message>
        <source>&quot;name&quot; 应为字符串</source>
        <translation>&quot;name&quot; must be a string</translation>
    </message>
    <message>
        <source>&quot;format&quot; 应为 &quot;jpeg&quot;、&quot;png&quot; 或 &quot;webp&quot;</source>
        <translation>&quot;format&quot; must be &quot;jpeg&quot;, &quot;png&quot; or &quot;webp&quot;</translation>
    </message>
    <message>
        <source>&quot;quality&quot; 应为 0 到 100 的整数</source>
        <translation>&quot;quality&quot; must be a whole number from 0 to 100</translation>
    </message>
    <message>
        <source>&quot;lossless&quot; 应为 true 或 false</source>
        <translation>&quot;lossless&quot; must be true or false</translation>
    </message>
    <message>
        <source>第 %1 个图层：%2</source>
        <translation>Layer %1: %2</translation>
    </message>
    <message>
        <source>图层文件 %1 太大（超过 %2 MB），没有读取</source>
        <translation>layers file %1 too large (over %2 MB); not read</translation>
    </message>
    <message>
        <source>&quot;scale&quot; 应为大于 0、不大于 1 的数</source>
        <translation>&quot;scale&quot; must be a number above 0 and at most 1</translation>
    </message>
</context>
<context>
    <name>LayoutCommands</name>
    <message>
        <source>布局文件，像素 (*.json)</source>
        <translation>Layout file, pixels (*.json)</translation>
    </message>
    <message>
        <source>布局文件，按图片大小的比例 (*.json)</source>
        <translation>Layout file, fractions of the picture size (*.json)</translation>
    </message>
    <message>
        <source>保存布局</source>
        <translation>Save Layout</translation>
    </message>
    <message>
        <source>载入布局</source>
        <translation>Load Layout</translation>
    </message>
    <message>
        <source>布局文件 (*.json);;所有文件 (*)</source>
        <translation>Layout files (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>没有图层，没有可保存的布局。</source>
        <translation>There are no layers, so there is no layout to save.</translation>
    </message>
    <message>
        <source>布局没有保存：%1</source>
        <translation>The layout was not saved: %1</translation>
    </message>
    <message>
        <source>布局没有载入：%1</source>
        <translation>The layout was not loaded: %1</translation>
    </message>
    <message numerus="yes">
        <source>已加入 %n 个图层；%1。</source>
        <translation>
            <numerusform>%n layer added; %1.</numerusform>
            <numerusform>%n layers added; %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个图层完全在图片（%1 × %2）之外，没有加入</source>
        <translation>
            <numerusform>%n layer lies entirely outside the picture (%1 × %2) and was not added</numerusform>
            <numerusform>%n layers lie entirely outside the picture (%1 × %2) and were not added</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LosslessCheck</name>
    <message>
        <source>未选无损导出</source>
        <translation>lossless export is not chosen</translation>
    </message>
    <message>
        <source>图层没有图像</source>
        <translation>the layer has no picture</translation>
    </message>
    <message>
        <source>原图不是 JPEG 图片</source>
        <translation>the original is not a JPEG picture</translation>
    </message>
    <message>
        <source>图层或图片调整过（亮度、对比度、翻转或旋转）</source>
        <translation>the layer or the picture was adjusted (brightness, contrast, flip or rotation)</translation>
    </message>
    <message>
        <source>倾斜的照片要转正，只能重新编码</source>
        <translation>a tilted photo is turned upright, so it must be re-encoded</translation>
    </message>
    <message>
        <source>完全在图片之外</source>
        <translation>entirely outside the picture</translation>
    </message>
</context>
<context>
    <name>Manifest</name>
    <message>
        <source>无法读取 %1：%2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>无法读取 %1</source>
        <translation>Cannot read %1</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
</context>
<context>
    <name>ManifestCheck</name>
    <message>
        <source>无法读取清单 %1：%2</source>
        <translation>Cannot read the manifest %1: %2</translation>
    </message>
    <message>
        <source>清单 %1 太大</source>
        <translation>The manifest %1 is too large</translation>
    </message>
    <message>
        <source>%1 不是 korvel 的清单</source>
        <translation>%1 is not a korvel manifest</translation>
    </message>
    <message>
        <source>清单 %1 中的图片 %2 没有有效的尺寸</source>
        <translation>The picture %2 in the manifest %1 has no valid size</translation>
    </message>
    <message>
        <source>清单 %1 中有一项文件记录不完整</source>
        <translation>A file entry in the manifest %1 is incomplete</translation>
    </message>
    <message>
        <source>清单 %1 中的文件名 %2 指向清单所在文件夹之外</source>
        <translation>The file name %2 in the manifest %1 leads outside the manifest&apos;s folder</translation>
    </message>
    <message>
        <source>是一个链接，不是写出的文件</source>
        <translation>is a link, not the file that was written</translation>
    </message>
    <message>
        <source>文件不见了</source>
        <translation>the file is missing</translation>
    </message>
    <message>
        <source>内容与清单记录的 SHA-256 不符（被改动或换过）</source>
        <translation>its content does not match the SHA-256 the manifest recorded (changed or swapped)</translation>
    </message>
    <message>
        <source>矩形 %1 超出了图片 %2（%3×%4）</source>
        <translation>the rectangle %1 lies outside the picture %2 (%3×%4)</translation>
    </message>
    <message>
        <source>这些矩形的边太多，无法检查它们是否拼满图片</source>
        <translation>these rectangles have too many edges to check whether they tile the picture</translation>
    </message>
    <message>
        <source>与 %1 在 %2 重叠</source>
        <translation>overlaps %1 at %2</translation>
    </message>
    <message>
        <source>有 %1 个像素不在任何文件中，第一处空缺在 %2</source>
        <translation>%1 pixels are in no file; the first gap is at %2</translation>
    </message>
</context>
<context>
    <name>ManifestRun</name>
    <message numerus="yes">
        <source>核对未通过：%n 处问题</source>
        <translation>
            <numerusform>Check failed: %n fault</numerusform>
            <numerusform>Check failed: %n faults</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>核对通过：%n 个文件，内容与清单相符，拼满原图</source>
        <translation>
            <numerusform>Check passed: %n file, its content as the manifest says, tiling the source</numerusform>
            <numerusform>Check passed: %n files, their content as the manifest says, tiling the source</numerusform>
        </translation>
    </message>
    <message>
        <source>文件与清单不符，没有拼回</source>
        <translation>The files do not match the manifest; nothing was put back together</translation>
    </message>
    <message>
        <source>清单中没有原图 %1；清单中的原图：%2</source>
        <translation>The manifest lists no source %1; its sources: %2</translation>
    </message>
    <message numerus="yes">
        <source>清单中有 %n 张原图（%1），每次只能拼回一张</source>
        <translation>
            <numerusform>The manifest lists %n source (%1); one can be joined at a time</numerusform>
            <numerusform>The manifest lists %n sources (%1); one can be joined at a time</numerusform>
        </translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>MemoryBudget</name>
    <message>
        <source>图片太大：打开它约需 %1 MB 内存，本机可用的只有 %2 MB</source>
        <translation>The picture is too large: opening it needs about %1 MB of memory, and this computer has only %2 MB free</translation>
    </message>
</context>
<context>
    <name>NameTemplate</name>
    <message>
        <source>名称中的 {%1} 不是可用的字段（可用 {stem} {n} {name} {row} {col} {x} {y} {w} {h} {scale}）</source>
        <translation>{%1} in the name is not a field (the fields are {stem} {n} {name} {row} {col} {x} {y} {w} {h} {scale})</translation>
    </message>
</context>
<context>
    <name>ObjectFinder</name>
    <message>
        <source>与背景不同的区域几乎占满整张图片，没有当作对象</source>
        <translation>What differs from the background fills almost the whole picture; not taken as an object</translation>
    </message>
</context>
<context>
    <name>PhotoFinder</name>
    <message>
        <source>与背景不同的区域几乎占满整张图片，没有当作照片</source>
        <translation>What differs from the background fills almost the whole picture; not taken as a photo</translation>
    </message>
    <message>
        <source>（%1, %2）附近的区域不是矩形（可能是几张相连的照片），没有采用</source>
        <translation>The area near (%1, %2) is not a rectangle (perhaps several photos touching); not used</translation>
    </message>
</context>
<context>
    <name>Picture</name>
    <message>
        <source>内存不足，无法打开 %1 × %2 的图片</source>
        <translation>Not enough memory to open a %1 × %2 picture</translation>
    </message>
    <message>
        <source>JPEG 文件不完整（数据提前结束）</source>
        <translation>The JPEG file is incomplete (the data ends early)</translation>
    </message>
    <message>
        <source>内存不足，无法转正 %1 × %2 的图片</source>
        <translation>Not enough memory to turn a %1 × %2 picture upright</translation>
    </message>
    <message>
        <source>内存不足，无法打开这张图片</source>
        <translation>Not enough memory to open this picture</translation>
    </message>
    <message>
        <source>无法打开这张图片</source>
        <translation>Cannot open this picture</translation>
    </message>
    <message>
        <source>内存不足，无法保存图片</source>
        <translation>Not enough memory to save the picture</translation>
    </message>
    <message>
        <source>“%1”是文件夹，不是图片</source>
        <translation>“%1” is a folder, not a picture</translation>
    </message>
    <message>
        <source>文件“%1”不存在</source>
        <translation>The file “%1” does not exist</translation>
    </message>
    <message>
        <source>无法打开文件“%1”：%2</source>
        <translation>Cannot open the file “%1”: %2</translation>
    </message>
    <message>
        <source>文件是空的</source>
        <translation>The file is empty</translation>
    </message>
    <message>
        <source>内存不足，无法切出 %1 × %2 的图层</source>
        <translation>Not enough memory to cut out a %1 × %2 layer</translation>
    </message>
    <message>
        <source>无法保存“%1”：%2</source>
        <translation>Cannot save “%1”: %2</translation>
    </message>
    <message>
        <source>没有可保存的图片</source>
        <translation>There is no picture to save</translation>
    </message>
    <message>
        <source>没有输出缓冲区</source>
        <translation>No output buffer</translation>
    </message>
    <message>
        <source>内存不足，无法%1</source>
        <translation>Not enough memory to %1</translation>
    </message>
    <message>
        <source>调整亮度和对比度</source>
        <translation>adjust brightness and contrast</translation>
    </message>
    <message>
        <source>翻转图片</source>
        <translation>flip the picture</translation>
    </message>
    <message>
        <source>旋转图片</source>
        <translation>rotate the picture</translation>
    </message>
    <message>
        <source>无法识别的图片格式（不是 JPEG、BMP、PNG、TIFF 或 WebP 图片）</source>
        <translation>Unknown picture format (not a JPEG, BMP, PNG, TIFF or WebP picture)</translation>
    </message>
    <message>
        <source>转换为 8 位图片</source>
        <translation>convert the picture to 8 bits</translation>
    </message>
</context>
<context>
    <name>PictureHeader</name>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>文件是空的</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>无法识别的图片格式（不是 JPEG、BMP、PNG、TIFF 或 WebP 图片）</source>
        <translation>Unknown picture format (not a JPEG, BMP, PNG, TIFF or WebP picture)</translation>
    </message>
</context>
<context>
    <name>PictureLoader</name>
    <message>
        <source>系统资源不足，无法打开图片</source>
        <translation>Not enough system resources to open the picture</translation>
    </message>
    <message>
        <source>内存不足，无法打开这张图片</source>
        <translation>Not enough memory to open this picture</translation>
    </message>
    <message>
        <source>内存不足，无法打开 %1 × %2 的图片</source>
        <translation>Not enough memory to open a %1 × %2 picture</translation>
    </message>
    <message>
        <source>JPEG 文件不完整（数据提前结束）</source>
        <translation>The JPEG file is incomplete (the data ends early)</translation>
    </message>
    <message>
        <source>图片数据不完整（数据提前结束）</source>
        <translation>The picture data is incomplete (it ends early)</translation>
    </message>
    <message numerus="yes">
        <source>拼接了 %n 张图片：%1 × %2 像素</source>
        <translation>
            <numerusform>Joined %n picture: %1 × %2 pixels</numerusform>
            <numerusform>Joined %n pictures: %1 × %2 pixels</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PictureRows</name>
    <message>
        <source>文件不存在</source>
        <translation>The file does not exist</translation>
    </message>
    <message>
        <source>图片数据不完整</source>
        <translation>The picture data is incomplete</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Not enough memory</translation>
    </message>
</context>
<context>
    <name>PictureStrip</name>
    <message>
        <source>没有要拼接的图片</source>
        <translation>No pictures to join</translation>
    </message>
    <message>
        <source>无法读取图片 %1：%2</source>
        <translation>Cannot read the picture %1: %2</translation>
    </message>
    <message>
        <source>%1 宽 %2 像素，与 %3 的 %4 像素不同（--same-width）</source>
        <translation>%1 is %2 pixels wide, not %4 like %3 (--same-width)</translation>
    </message>
    <message>
        <source>%1 高 %2 像素，与 %3 的 %4 像素不同（--same-width）</source>
        <translation>%1 is %2 pixels high, not %4 like %3 (--same-width)</translation>
    </message>
    <message>
        <source>拼接后的图片太长（超过 %1 像素）</source>
        <translation>The joined picture is too long (over %1 pixels)</translation>
    </message>
    <message>
        <source>图片 %1 在读取期间改变了</source>
        <translation>The picture %1 changed while it was read</translation>
    </message>
    <message>
        <source>文件夹 %1 中没有图片</source>
        <translation>The folder %1 holds no pictures</translation>
    </message>
    <message>
        <source>无法读取列表文件 %1</source>
        <translation>Cannot read the list file %1</translation>
    </message>
    <message>
        <source>内存不足，无法读取图片 %1</source>
        <translation>Not enough memory to read the picture %1</translation>
    </message>
</context>
<context>
    <name>PieceDetector</name>
    <message>
        <source>没有图片</source>
        <translation>No picture</translation>
    </message>
    <message>
        <source>内存不足，无法缩小图片来查找</source>
        <translation>Not enough memory to reduce the picture for the search</translation>
    </message>
    <message>
        <source>没有可查找的图片</source>
        <translation>There is no picture to search</translation>
    </message>
    <message>
        <source>内存不足，无法查找</source>
        <translation>Not enough memory to search</translation>
    </message>
    <message>
        <source>图片边缘不是单一的底色，分不出%1和背景，没有找到%1</source>
        <translation>The picture&apos;s edges are not one plain background colour, so %1 cannot be told from the background; no %1 found</translation>
    </message>
    <message>
        <source>照片</source>
        <translation>photos</translation>
    </message>
    <message>
        <source>对象</source>
        <translation>objects</translation>
    </message>
    <message>
        <source>拼接后的图片太大，无法查找</source>
        <translation>The joined picture is too large to search</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>PieceEncoder</name>
    <message>
        <source>输出设备不可写</source>
        <translation>the output cannot be written to</translation>
    </message>
    <message>
        <source>写入失败（磁盘可能已满）</source>
        <translation>writing failed (the disk may be full)</translation>
    </message>
</context>
<context>
    <name>PieceFormat</name>
    <message>
        <source>%1 × %2 像素太大，%3 每边最多 %4 像素；请改存为 PNG</source>
        <translation>%1 × %2 pixels is too large: %3 allows at most %4 pixels a side; save as PNG instead</translation>
    </message>
</context>
<context>
    <name>PieceWriter</name>
    <message>
        <source>内存不足</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>没有写出</source>
        <translation>not written</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>writing failed</translation>
    </message>
</context>
<context>
    <name>PngEncoder</name>
    <message>
        <source>PNG 编码失败：%1</source>
        <translation>PNG encoding failed: %1</translation>
    </message>
    <message>
        <source>内存不足，无法保存 PNG</source>
        <translation>Not enough memory to save the PNG</translation>
    </message>
    <message>
        <source>无法保存 %1 × %2 的 PNG 图片</source>
        <translation>Cannot save a %1 × %2 PNG picture</translation>
    </message>
    <message>
        <source>PNG 编码未开始</source>
        <translation>PNG encoding has not started</translation>
    </message>
    <message>
        <source>PNG 编码：行数超出图片高度</source>
        <translation>PNG encoding: more rows than the picture is high</translation>
    </message>
    <message numerus="yes">
        <source>PNG 编码：只写了 %n 行，图片有 %1 行</source>
        <translation>
            <numerusform>PNG encoding: only %n row of the picture&apos;s %1 was written</numerusform>
            <numerusform>PNG encoding: only %n rows of the picture&apos;s %1 were written</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PngReader</name>
    <message>
        <source>PNG 文件不完整（数据提前结束）</source>
        <translation>The PNG file is incomplete (its data end early)</translation>
    </message>
    <message>
        <source>PNG 文件已损坏：%1</source>
        <translation>The PNG file is damaged: %1</translation>
    </message>
    <message>
        <source>内存不足，无法打开 PNG</source>
        <translation>Not enough memory to open the PNG</translation>
    </message>
    <message>
        <source>PNG 文件的像素格式无法读取</source>
        <translation>The PNG file&apos;s pixel format cannot be read</translation>
    </message>
    <message>
        <source>内存不足，无法读取隔行扫描的 PNG</source>
        <translation>Not enough memory to read the interlaced PNG</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>interrupted</translation>
    </message>
</context>
<context>
    <name>PrintTiles</name>
    <message>
        <source>要打印的部分不在图片之内</source>
        <translation>The part to print is not inside the picture</translation>
    </message>
    <message>
        <source>页边距和重叠太大，纸上没有留下打印的地方</source>
        <translation>The margins and the overlap are too large: they leave nothing of the paper to print on</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>无法写 PDF</source>
        <translation>Cannot write the PDF</translation>
    </message>
    <message>
        <source>%1：%2 × %3 像素，%4 dpi，%5 × %6 mm，%7 × %8 张 %9 纸</source>
        <translation>%1: %2 × %3 pixels, %4 dpi, %5 × %6 mm, %7 × %8 sheets of %9</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>图片数据不完整</source>
        <translation>The picture data is incomplete</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>第 %1 行第 %2 列（第 %3 页，共 %4 页）</source>
        <translation>Row %1, column %2 (page %3 of %4)</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
</context>
<context>
    <name>PrintTilesCommand</name>
    <message>
        <source>拼贴.pdf</source>
        <translation>tiles.pdf</translation>
    </message>
    <message numerus="yes">
        <source>已写出 %1：%n 页</source>
        <translation>
            <numerusform>Wrote %1: %n page</numerusform>
            <numerusform>Wrote %1: %n pages</numerusform>
        </translation>
    </message>
    <message>
        <source>没有写出 %1：%2</source>
        <translation>Did not write %1: %2</translation>
    </message>
</context>
<context>
    <name>Pyramid</name>
    <message>
        <source>内存不足</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>无法创建文件夹 %1</source>
        <translation>Cannot create the folder %1</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>图片数据不完整</source>
        <translation>The picture data is incomplete</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>边上的图块要补满到 %1 × %2 像素，只能重新编码</source>
        <translation>the tiles at the edges are filled out to %1 × %2 pixels and can only be re-encoded</translation>
    </message>
    <message>
        <source>图块与相邻的图块重叠 %1 像素，跨过了 JPEG 的块，只能重新编码</source>
        <translation>the tiles overlap their neighbours by %1 pixels, across the JPEG&apos;s blocks, and can only be re-encoded</translation>
    </message>
    <message>
        <source>图块 %1,%2：%3</source>
        <translation>tile %1,%2: %3</translation>
    </message>
    <message>
        <source>图片在读取时被改动了</source>
        <translation>The picture changed while it was being read</translation>
    </message>
    <message>
        <source>最深一级的图块不能全部无损复制，没有写任何文件：%1</source>
        <translation>Not every tile of the deepest level can be copied losslessly; no file was written: %1</translation>
    </message>
</context>
<context>
    <name>PyramidCommand</name>
    <message>
        <source>金字塔从图片文件读取；这张图片没有文件（或文件已不在）</source>
        <translation>A pyramid is read from the picture&apos;s file, and this picture has none (or it is gone)</translation>
    </message>
    <message>
        <source>创建文件夹%1失败！</source>
        <translation>Could not create the folder %1!</translation>
    </message>
    <message>
        <source>%1 中已有 %2，是否替换？</source>
        <translation>%1 already holds %2. Replace?</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在写金字塔……</source>
        <translation>Writing the pyramid…</translation>
    </message>
    <message>
        <source>导出金字塔</source>
        <translation>Export Pyramid</translation>
    </message>
    <message>
        <source>金字塔没有写完：%1</source>
        <translation>The pyramid was not finished: %1</translation>
    </message>
    <message numerus="yes">
        <source>金字塔已写出：%n 个图块，用浏览器打开 %1 查看</source>
        <translation>
            <numerusform>Pyramid written: %n tile; open %1 in a browser to view it</numerusform>
            <numerusform>Pyramid written: %n tiles; open %1 in a browser to view it</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PyramidViewer</name>
    <message>
        <source>zh</source>
        <translation>en</translation>
    </message>
    <message>
        <source>放大（+）</source>
        <translation>Zoom in (+)</translation>
    </message>
    <message>
        <source>缩小（-）</source>
        <translation>Zoom out (-)</translation>
    </message>
    <message>
        <source>整张图片（0）</source>
        <translation>Whole picture (0)</translation>
    </message>
</context>
<context>
    <name>ReducedJpeg</name>
    <message>
        <source>JPEG 文件未打开</source>
        <translation>The JPEG file is not open</translation>
    </message>
    <message>
        <source>缩小后的图片仍有 %1 × %2 像素，超出允许的大小</source>
        <translation>Reduced, the picture still has %1 × %2 pixels, more than allowed</translation>
    </message>
    <message>
        <source>内存不足，无法缩小 %1 × %2 的图片</source>
        <translation>Not enough memory to reduce a %1 × %2 picture</translation>
    </message>
    <message>
        <source>JPEG 文件不完整（数据提前结束）</source>
        <translation>The JPEG file is incomplete (the data ends early)</translation>
    </message>
    <message>
        <source>内存不足，无法转正 %1 × %2 的图片</source>
        <translation>Not enough memory to turn a %1 × %2 picture upright</translation>
    </message>
    <message>
        <source>图片在读取时被改动了</source>
        <translation>The picture changed while it was being read</translation>
    </message>
</context>
<context>
    <name>RegularFile</name>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation>no permission to read</translation>
    </message>
    <message>
        <source>这是文件夹，不是文件</source>
        <translation>this is a folder, not a file</translation>
    </message>
    <message>
        <source>不是普通文件（管道、设备或套接字）</source>
        <translation>not a regular file (a pipe, device or socket)</translation>
    </message>
</context>
<context>
    <name>Rejoin</name>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>%1 的边不在 JPEG 的块网格上（%2×%3），无法无损拼回；请拼成 PNG</source>
        <translation>The edges of %1 are not on the JPEG&apos;s block grid (%2×%3), so it cannot be joined back losslessly; join to a PNG instead</translation>
    </message>
    <message>
        <source>%1 与其他文件的 JPEG 参数（采样、量化表或尺寸）不同，无法无损拼回；请拼成 PNG</source>
        <translation>%1 differs from the other files in its JPEG settings (sampling, quantisation tables or size), so it cannot be joined back losslessly; join to a PNG instead</translation>
    </message>
    <message>
        <source>%1：无法读取（%2）</source>
        <translation>%1: cannot be read (%2)</translation>
    </message>
    <message>
        <source>%1 的尺寸 %2×%3 与清单中的矩形不符</source>
        <translation>The size of %1, %2×%3, does not match its rectangle in the manifest</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Not enough memory</translation>
    </message>
    <message>
        <source>清单中没有 %1 的文件</source>
        <translation>The manifest lists no files of %1</translation>
    </message>
    <message>
        <source>%1 经过调整或转动，不是原图的一部分，无法拼回</source>
        <translation>%1 was adjusted or turned, so it is not a part of the source and cannot be put back</translation>
    </message>
    <message>
        <source>%1 不是 JPEG，无法无损拼成 JPEG；请拼成 PNG</source>
        <translation>%1 is not a JPEG and cannot be joined losslessly into a JPEG; join to a PNG instead</translation>
    </message>
    <message>
        <source>%1：拼回的图片应以 .png（像素不变）或 .jpg（JPEG 块不变）结尾</source>
        <translation>%1: the picture put back together must end in .png (the same pixels) or .jpg (the same JPEG blocks)</translation>
    </message>
    <message>
        <source>%1 的部分像素被有意略去（空白图块或裁掉的边），无法拼回完整的原图</source>
        <translation>Some pixels of %1 were left out on purpose (blank tiles or trimmed edges); the whole picture cannot be put back together</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>RowConverter</name>
    <message>
        <source>内存不足，无法保存图片</source>
        <translation>Not enough memory to save the picture</translation>
    </message>
</context>
<context>
    <name>RowSource</name>
    <message>
        <source>文件只有 %1 字节，不可能装下它声称的 %2 MB 像素（文件被截断或是伪造的）</source>
        <translation>The file has only %1 bytes and cannot hold the %2 MB of pixels it claims (the file is cut short or forged)</translation>
    </message>
    <message>
        <source>读取文件失败：%1</source>
        <translation>Reading the file failed: %1</translation>
    </message>
    <message>
        <source>文件是空的</source>
        <translation>The file is empty</translation>
    </message>
    <message>
        <source>不是 JPEG、PNG、TIFF 或 WebP 图片</source>
        <translation>Not a JPEG, PNG, TIFF or WebP picture</translation>
    </message>
    <message>
        <source>内存不足，无法打开这张图片</source>
        <translation>Not enough memory to open this picture</translation>
    </message>
    <message>
        <source>不是 PNG、TIFF 或 WebP 图片</source>
        <translation>Not a PNG, TIFF or WebP picture</translation>
    </message>
</context>
<context>
    <name>RubberBandTool</name>
    <message>
        <source>正在打开…，请稍候</source>
        <translation>Opening…, please wait</translation>
    </message>
</context>
<context>
    <name>SaveFormatBox</name>
    <message>
        <source>文件格式</source>
        <translation>File Format</translation>
    </message>
    <message>
        <source>PNG（无损）</source>
        <translation>PNG (lossless)</translation>
    </message>
    <message>
        <source>WebP（有损）</source>
        <translation>WebP (lossy)</translation>
    </message>
    <message>
        <source>WebP（无损）</source>
        <translation>WebP (lossless)</translation>
    </message>
    <message>
        <source>质量：</source>
        <translation>Quality:</translation>
    </message>
    <message>
        <source>与原图相同质量</source>
        <translation>Same quality as the original</translation>
    </message>
    <message>
        <source>无损导出（可用时）</source>
        <translation>Lossless export (where possible)</translation>
    </message>
    <message>
        <source>未调整过、左上角在原图 JPEG 块网格上的图层直接复制原图的数据，不重新编码</source>
        <translation>Layers that were not adjusted and whose top left corner lies on the original&apos;s JPEG block grid copy the original&apos;s data without re-encoding</translation>
    </message>
    <message>
        <source>保留 EXIF 信息</source>
        <translation>Keep EXIF data</translation>
    </message>
    <message>
        <source>拍摄时间、相机等信息随图片保存（方向改为正向，不含缩略图）</source>
        <translation>The time taken, the camera and the like are saved with the picture (orientation set upright, no thumbnail)</translation>
    </message>
    <message>
        <source>格式：</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>透明处底色：</source>
        <translation>Under transparency:</translation>
    </message>
    <message>
        <source>JPEG 没有透明：透明的像素铺在这个颜色上（颜色名或 #RRGGBB）</source>
        <translation>JPEG has no transparency: transparent pixels are laid on this colour (a colour name or #RRGGBB)</translation>
    </message>
</context>
<context>
    <name>StatusProgress</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>StripCut</name>
    <message>
        <source>跨过了两张图片的接缝（或落在图片之间的底色上）</source>
        <translation>crosses the seam between two pictures (or lies on the background beside them)</translation>
    </message>
    <message>
        <source>所在的图片不是正放的 JPEG</source>
        <translation>lies in a picture that is not an upright JPEG</translation>
    </message>
    <message>
        <source>跨过了左右相接的两张图片</source>
        <translation>crosses the seam between two pictures side by side</translation>
    </message>
    <message>
        <source>跨过的图片中有不是正放的 JPEG</source>
        <translation>crosses a picture that is not an upright JPEG</translation>
    </message>
    <message>
        <source>跨过的图片宽度、采样或量化表不同，只能重新编码</source>
        <translation>crosses pictures of other widths, sampling or quantisation tables, which can only be re-encoded</translation>
    </message>
    <message>
        <source>跨过接缝，而接缝或图层的边不在 JPEG 的块网格上</source>
        <translation>crosses a seam, and the seam or the layer&apos;s edges are not on the JPEG block grid</translation>
    </message>
    <message>
        <source>图片 %1 在读取期间改变了</source>
        <translation>The picture %1 changed while it was read</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Out of memory</translation>
    </message>
</context>
<context>
    <name>StripPixels</name>
    <message>
        <source>内存不足，无法读取图片 %1</source>
        <translation>Not enough memory to read the picture %1</translation>
    </message>
    <message>
        <source>内存不足，无法切出 %1 × %2 的图层</source>
        <translation>Not enough memory to cut out a %1 × %2 layer</translation>
    </message>
</context>
<context>
    <name>TiffDecoder</name>
    <message>
        <source>TIFF 文件已损坏</source>
        <translation>The TIFF file is damaged</translation>
    </message>
    <message>
        <source>TIFF 文件已损坏：%1</source>
        <translation>The TIFF file is damaged: %1</translation>
    </message>
    <message>
        <source>内存不足，无法打开 TIFF</source>
        <translation>Not enough memory to open the TIFF</translation>
    </message>
    <message numerus="yes">
        <source>TIFF 文件没有第 %1 页（共 %n 页）</source>
        <translation>
            <numerusform>The TIFF file has no page %1 (it has %n page)</numerusform>
            <numerusform>The TIFF file has no page %1 (it has %n pages)</numerusform>
        </translation>
    </message>
    <message>
        <source>这个 TIFF 文件有 %1 页，打开的是第 %2 页</source>
        <translation>This TIFF file has %1 pages; page %2 is open</translation>
    </message>
    <message>
        <source>TIFF 图片的尺寸无效（%1 × %2）</source>
        <translation>The TIFF picture&apos;s size is not valid (%1 × %2)</translation>
    </message>
    <message>
        <source>不支持这个 TIFF 文件的压缩方式（%1）</source>
        <translation>This TIFF file&apos;s compression is not supported (%1)</translation>
    </message>
    <message>
        <source>TIFF 文件的数据不足以构成 %1 × %2 的图片（文件可能被截断或是伪造的）</source>
        <translation>The TIFF file&apos;s data cannot make a %1 × %2 picture (the file may be cut short or forged)</translation>
    </message>
    <message>
        <source>内存不足，无法读取 TIFF</source>
        <translation>Not enough memory to read the TIFF</translation>
    </message>
    <message>
        <source>无法读取这种 TIFF：%1</source>
        <translation>This kind of TIFF cannot be read: %1</translation>
    </message>
</context>
<context>
    <name>TrimBounds</name>
    <message>
        <source>已中断</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>图片数据不完整</source>
        <translation>The picture data is incomplete</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Out of memory</translation>
    </message>
</context>
<context>
    <name>TurnedPieces</name>
    <message>
        <source>内存不足，无法旋转图层</source>
        <translation>Not enough memory to rotate the layer</translation>
    </message>
</context>
<context>
    <name>WebpDecoder</name>
    <message>
        <source>WebP 文件不完整（数据提前结束）</source>
        <translation>The WebP file is incomplete (its data end early)</translation>
    </message>
    <message>
        <source>WebP 文件已损坏</source>
        <translation>The WebP file is damaged</translation>
    </message>
    <message numerus="yes">
        <source>这是动画 WebP（%n 帧），只打开了第一帧</source>
        <translation>
            <numerusform>This is an animated WebP (%n frame); only the first frame is open</numerusform>
            <numerusform>This is an animated WebP (%n frames); only the first frame is open</numerusform>
        </translation>
    </message>
    <message>
        <source>内存不足，无法读取 WebP</source>
        <translation>Not enough memory to read the WebP</translation>
    </message>
    <message>
        <source>WebP 文件已损坏或不完整</source>
        <translation>The WebP file is damaged or incomplete</translation>
    </message>
    <message>
        <source>WebP 库版本不符</source>
        <translation>The WebP library version does not match</translation>
    </message>
    <message>
        <source>WebP 动画已损坏</source>
        <translation>The WebP animation is damaged</translation>
    </message>
</context>
<context>
    <name>WebpEncoder</name>
    <message>
        <source>内存不足，无法保存 WebP</source>
        <translation>Not enough memory to save the WebP</translation>
    </message>
    <message>
        <source>WebP 不能保存这个尺寸的图片</source>
        <translation>WebP cannot hold a picture of this size</translation>
    </message>
    <message>
        <source>WebP 文件会超过 4 GB</source>
        <translation>The WebP file would be larger than 4 GB</translation>
    </message>
    <message>
        <source>WebP 编码失败（错误 %1）</source>
        <translation>WebP encoding failed (error %1)</translation>
    </message>
    <message>
        <source>无法保存 %1 × %2 的图片：WebP 每边只能是 1 到 %3 像素</source>
        <translation>Cannot save a %1 × %2 picture: each side of a WebP must be 1 to %3 pixels</translation>
    </message>
    <message>
        <source>内存不足，无法保存 %1 × %2 的 WebP 图片</source>
        <translation>Not enough memory to save a %1 × %2 WebP picture</translation>
    </message>
    <message>
        <source>WebP 编码未开始</source>
        <translation>WebP encoding has not started</translation>
    </message>
    <message>
        <source>WebP 编码：行数超出图片高度</source>
        <translation>WebP encoding: more rows than the picture is high</translation>
    </message>
    <message>
        <source>WebP 库版本不符</source>
        <translation>The WebP library version does not match</translation>
    </message>
    <message numerus="yes">
        <source>WebP 编码：只写了 %n 行，图片有 %1 行</source>
        <translation>
            <numerusform>WebP encoding: only %n row of the picture&apos;s %1 was written</numerusform>
            <numerusform>WebP encoding: only %n rows of the picture&apos;s %1 were written</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>korvel-cut</name>
    <message>
        <source>用 korvel-cut --help 查看用法</source>
        <translation>Run korvel-cut --help to see how to use it</translation>
    </message>
</context>
</TS>
