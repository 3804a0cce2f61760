object Form1: TForm
  object Brevia1: TBrevia
    Options = [FirstPageHeader, LastPageFooter]
    Page.Values = (100 2970 100 2100 100 100 0)
    Functions.Strings = ('PAGENUMBER' 'TITLE')
    Functions.DATA = ('0' #39'x'#39 + 'y')
    object B: TBVBand
      BandType = rbDetail
      Size.Values = (105.8 1899.7)
      object L: TBVLabel
        Caption = #26032'abc'
        FontSize = 12
        Size.Values = (40 10 10 300)
      end
      object S: TBVShape
        Shape = bvsRectangle
        Pen.Width = 2
      end
    end
  end
end
